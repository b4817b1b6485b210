-- A check only a person at the bench can make.

register_test("Status LED", function(h)
  local yes, why = ask_yes_no("Look at the tracker: does the status LED blink green?")
  if yes == nil then
    return false, why
  end
  if not yes then
    return false, "the operator saw no green blinking"
  end
  return true, "confirmed by the operator"
end)
