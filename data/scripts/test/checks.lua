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

-- Asks the operator; returns the list of answers or nil and "no answer given".
function ask_operator(title, text, names)
  local values = vk.ask(title, text, names)
  if values == nil or #values == 0 then
    return nil, "no answer given"
  end
  return values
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
