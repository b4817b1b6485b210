-- The runner calls init_test_env after loading the tests and deinit_test_env
-- before it closes the port.

function init_test_env()
  local h = device_handle()
  if h == nil then
    vk.log_err("no handle for the device's serial line")
    return false
  end
  -- When the runner came in through the plug-in, the device is already in
  -- CLI mode; otherwise take it there.
  local ok, why
  if vk_already_in_cli_mode then
    ok, why = cli_sync(h)
  else
    ok, why = cli_enter(h, 5000)
  end
  if not ok then
    vk.log_err("cannot reach the device's CLI: " .. why)
    return false
  end
  return true
end

function deinit_test_env()
  local h = device_handle()
  if h ~= nil then
    -- Hand the device back streaming its log.
    cli_leave(h)
  end
  return true
end
