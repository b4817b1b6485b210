-- Talking to the tracker's command line over the serial host functions.
-- Every time-out is in milliseconds of protocol time.

CLI_PROMPT = "CLI>"

-- Reads until `pattern` (plain text) is in what came, or the time is up.
-- Returns found, text.
function serial_read_until(h, pattern, timeout_ms)
  local got = {}
  local text = ""
  local waited = 0
  local slice = 100
  while waited < timeout_ms do
    local ok, n, data = vk.serial_read(h, 512, slice)
    if not ok then
      return false, text
    end
    if n > 0 then
      got[#got + 1] = data
      text = table.concat(got)
      if string.find(text, pattern, 1, true) then
        return true, text
      end
    else
      waited = waited + slice
    end
    if vk.was_canceled() then
      return false, text
    end
  end
  return false, text
end

local function send(h, text)
  local ok, written = vk.serial_write(h, text)
  return ok and written == #text
end

-- Switches the device into CLI mode and waits for the prompt.
function cli_enter(h, timeout_ms)
  vk.serial_flush(h)
  if not send(h, "cli\r\n") then
    return false, "cannot write to the port"
  end
  local found = serial_read_until(h, CLI_PROMPT, timeout_ms or 3000)
  if not found then
    return false, "no CLI prompt after 'cli'"
  end
  return true
end

-- Waits until the command line is back at its prompt: after a file transfer
-- the device may still be finishing it and swallow what comes too early.
function cli_sync(h, attempts)
  for _ = 1, attempts or 5 do
    vk.serial_flush(h)
    if not send(h, "\r\n") then
      return false, "cannot write to the port"
    end
    if serial_read_until(h, CLI_PROMPT, 1000) then
      -- Let the rest of the line arrive, then start clean.
      serial_read_until(h, "\n", 100)
      vk.serial_flush(h)
      return true
    end
  end
  return false, "the device's CLI does not show its prompt"
end

-- Leaves CLI mode: the device goes back to streaming its log.
function cli_leave(h)
  return send(h, "exit\r\n")
end

-- One command: returns true and the answer text (echo and prompt removed),
-- or false and a reason. The answer is the text between the command's echo
-- and the next prompt, so a stray prompt left from earlier traffic is skipped.
function cli_exchange(h, command, timeout_ms)
  timeout_ms = timeout_ms or 2000
  vk.serial_flush(h)
  if not send(h, command .. "\r\n") then
    return false, "cannot write '" .. command .. "' to the port"
  end
  local got = {}
  local text = ""
  local waited = 0
  local slice = 100
  while waited < timeout_ms and not vk.was_canceled() do
    local ok, n, data = vk.serial_read(h, 512, slice)
    if not ok then
      return false, "cannot read from the port"
    end
    if n == 0 then
      waited = waited + slice
    else
      got[#got + 1] = data
      text = table.concat(got)
      local _, echo_end = string.find(text, command, 1, true)
      local prompt = echo_end and string.find(text, CLI_PROMPT, echo_end + 1, true)
      if prompt then
        local answer = string.sub(text, echo_end + 1, prompt - 1)
        answer = string.gsub(answer, "^%s+", "")
        answer = string.gsub(answer, "%s+$", "")
        return true, answer
      end
    end
  end
  return false, string.format("no answer to '%s' within %d ms", command, timeout_ms)
end
