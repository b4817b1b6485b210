-- A check only a person at the bench can make.

register_test("Operator check", function(h)
  local values, why = ask_operator("Status LED",
    "Look at the tracker: does the status LED blink green? Answer yes or no.", { "LED blinks green" })
  if not values then
    return false, why
  end
  local yes = answer_is_yes(values[1])
  if yes == nil then
    return false, "answer '" .. tostring(values[1]) .. "' is neither yes nor no"
  end
  if not yes then
    return false, "the operator saw no green blinking"
  end
  return true, "confirmed by the operator"
end)
