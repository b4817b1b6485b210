-- The tracker's command line.

register_test("CLI answers", function(h)
  local ok, answer = cli_exchange(h, "GET_APP_RUN_STATE", 2000)
  if not ok then
    return false, answer
  end
  if not string.find(answer, "DONE", 1, true) then
    return false, "application state is '" .. answer .. "', expected DONE"
  end
  ok, answer = cli_exchange(h, "NO_SUCH_COMMAND", 2000)
  if not ok then
    return false, answer
  end
  if not string.find(answer, "Unknown command", 1, true) then
    return false, "an unknown command was answered with '" .. answer .. "'"
  end
  return true, "application started; unknown commands refused"
end)

register_test("Board type", function(h)
  local ok, answer = cli_exchange(h, "BOARD_TYPE", 2000)
  if not ok then
    return false, answer
  end
  if answer == "" then
    return false, "empty board type"
  end
  if not string.find(answer, "^VESKA%-") then
    vk.set_status_warn("unexpected board type '" .. answer .. "'")
    return true, "unexpected board type '" .. answer .. "'"
  end
  return true, "board " .. answer
end)
