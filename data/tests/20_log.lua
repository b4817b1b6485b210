-- Values the tracker reports in its log stream.

register_test("GSM signal", function(h)
  local records, why = read_log_records(h, { "mng_gsm" }, 15000)
  if not records then
    return false, why
  end
  local gsm = records.mng_gsm
  if gsm.net_state ~= 1 then
    -- The modem may be between two registrations: look once more.
    vk.log("GSM not registered (net_state " .. tostring(gsm.net_state) .. "), reading the next record")
    records, why = read_log_records(h, { "mng_gsm" }, 15000)
    if not records then
      return false, why
    end
    gsm = records.mng_gsm
  end
  if gsm.net_state ~= 1 then
    return false, "GSM not registered (net_state " .. tostring(gsm.net_state) .. ")"
  end
  local ok, text = check_range("signal quality (CSQ)", gsm.csq, 10, 31)
  if not ok then
    return false, text
  end
  return true, string.format("network %s, %s", tostring(gsm.net_name), text)
end)

register_test("Supply voltage", function(h)
  local records, why = read_log_records(h, { "vin" }, 15000)
  if not records then
    return false, why
  end
  return check_range("supply", records.vin.mv, 9000, 32000, " mV")
end)

register_test("GPIO inputs", function(h)
  local states = {}
  for _, line in ipairs({ "IN1", "IN2" }) do
    if not device_has_gpio(line) then
      return false, "the device has no input line " .. line
    end
    local ok, state = vk.gpio.get(h, line)
    if not ok then
      return false, "cannot read input line " .. line
    end
    states[line] = state and 1 or 0
  end
  -- The firmware must see the same levels (din0 follows IN1, din1 follows IN2);
  -- records already queued in the log may predate a change, so look a few times.
  local records, why
  for attempt = 1, 3 do
    records, why = read_log_records(h, { "din0", "din1" }, 15000)
    if not records then
      return false, why
    end
    if records.din0.value == states.IN1 and records.din1.value == states.IN2 then
      break
    end
    if attempt == 3 then
      return false, string.format("lines IN1=%d IN2=%d, but the device reports din0=%s din1=%s", states.IN1,
                                  states.IN2, tostring(records.din0.value), tostring(records.din1.value))
    end
  end
  return true, string.format("IN1=%d, IN2=%d", states.IN1, states.IN2)
end)
