-- Telemetry records of the device's log stream, e.g.
--   mng_gsm[12] = { net_name = MegaFon, csq = 21, net_state = 1 }
-- The device streams its log only outside CLI mode: these helpers leave CLI
-- mode, read, and come back.

-- The fields of one record line as a table (numbers where they are numbers).
function parse_record_fields(body)
  local fields = {}
  for key, value in string.gmatch(body, "([%w_]+)%s*=%s*([^,}]+)") do
    value = string.gsub(value, "%s+$", "")
    fields[key] = tonumber(value) or value
  end
  return fields
end

-- Waits for one record of each kind in `kinds` (a list of names such as
-- "vin"). Returns a table kind -> fields, or nil and a reason.
function read_log_records(h, kinds, timeout_ms)
  timeout_ms = timeout_ms or 15000
  local wanted, missing = {}, 0
  for _, k in ipairs(kinds) do
    wanted[k] = true
    missing = missing + 1
  end
  local port_error = nil
  if not cli_leave(h) then
    port_error = "cannot write to the port"
  end
  local found = {}
  local pending = ""
  local waited = 0
  local slice = 100
  while port_error == nil and missing > 0 and waited < timeout_ms and not vk.was_canceled() do
    local ok, n, data = vk.serial_read(h, 1024, slice)
    if not ok then
      port_error = "cannot read from the port"
      break
    end
    if n == 0 then
      waited = waited + slice
    else
      pending = pending .. data
      while true do
        local nl = string.find(pending, "\n", 1, true)
        if not nl then break end
        local line = string.sub(pending, 1, nl - 1)
        pending = string.sub(pending, nl + 1)
        local kind, body = string.match(line, "^([%w_]+)%[%d+%]%s*=%s*(%b{})")
        if kind and wanted[kind] and not found[kind] then
          found[kind] = parse_record_fields(body)
          missing = missing - 1
        end
      end
    end
  end
  -- A port that failed is the reason, not the device's log.
  if port_error then
    return nil, port_error
  end
  local back, why = cli_enter(h, 5000)
  if missing > 0 then
    local names = {}
    for _, k in ipairs(kinds) do
      if not found[k] then names[#names + 1] = k end
    end
    return nil, "no '" .. table.concat(names, "', '") .. "' record in the log within " .. timeout_ms .. " ms"
  end
  if not back then
    return nil, why
  end
  return found
end
