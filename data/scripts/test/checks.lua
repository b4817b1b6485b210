-- Checks shared by the tests.

-- ok, text: whether value lies in [low, high], and a sentence saying so.
function check_range(what, value, low, high, unit)
  unit = unit or ""
  if type(value) ~= "number" then
    return false, string.format("%s: no value", what)
  end
  if value < low or value > high then
    return false, string.format("%s %s%s is out of range %s..%s%s", what, tostring(value), unit,
                                tostring(low), tostring(high), unit)
  end
  return true, string.format("%s %s%s", what, tostring(value), unit)
end

-- Asks the operator for free-text values; returns the list of answers or
-- nil and "no answer given".
function ask_operator(title, text, names)
  local values = vk.ask(title, text, names)
  if values == nil or #values == 0 then
    return nil, "no answer given"
  end
  return values
end

-- Asks the operator a question with fixed answers (the page shows them as
-- buttons). The question carries the running test's name, so one check has
-- one name in the table, the question and the results. Returns the answer
-- or nil and "no answer given".
function ask_choice(text, answers)
  local name = running_test or "Question"
  local values = vk.ask(name, text, { name }, answers)
  if values == nil or #values == 0 then
    return nil, "no answer given"
  end
  return values[1]
end

-- A yes/no question: true or false, or nil and "no answer given".
function ask_yes_no(text)
  local answer, why = ask_choice(text, { "yes", "no" })
  if answer == nil then
    return nil, why
  end
  return answer == "yes"
end

-- "yes"/"no" in English or Russian (Windows-1251 "da"/"net"); nil when it is neither.
function answer_is_yes(text)
  local t = string.lower(string.gsub(tostring(text or ""), "^%s*(.-)%s*$", "%1"))
  if t == "yes" or t == "y" or t == "1" or t == "\228\224" or t == "ok" then
    return true
  end
  if t == "no" or t == "n" or t == "0" or t == "\237\229\242" then
    return false
  end
  return nil
end

-- Bytes of a string as hex text, for messages.
function hex_bytes(s)
  return (string.gsub(s or "", ".", function(c) return string.format("%02X", string.byte(c)) end))
end
