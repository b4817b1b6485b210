-- The test table every test file adds to, and the functions the runner calls.
--
--   register_test("Board type", function(h)
--     local ok, answer = cli_exchange(h, "BOARD_TYPE")
--     if not ok then return false, answer end
--     return true, answer
--   end)
--
-- A test function gets the serial handle and returns ok and a details text;
-- it may also set a warning itself (vk.set_status_warn).

local order = {}
local tests = {}
local origins = {}

function register_test(name, fn)
  if tests[name] == nil then
    order[#order + 1] = name
  end
  tests[name] = fn
  -- The file the runner is loading (the program's tests or the user's own).
  origins[name] = vk_script_origin
end

-- Where a test was defined, for the test list.
function vk_test_origin(name)
  return origins[name]
end

function vk_enumerate_tests()
  local names = {}
  for i, name in ipairs(order) do
    names[i] = name
  end
  return names
end

function vk_exec_test(name)
  local fn = tests[name]
  if fn == nil then
    vk.set_status_err("no test named '" .. tostring(name) .. "'")
    return false
  end
  local h = device_handle()
  if h == nil then
    vk.set_status_err("no handle for the device's serial line")
    return false
  end
  vk.progress(0)
  -- Questions to the operator carry the test's own name (see ask_yes_no).
  running_test = name
  local ok, details = fn(h)
  running_test = nil
  if vk.was_canceled() then
    return true
  end
  vk.progress(100)
  if ok then
    if details then
      vk.update_status_text(tostring(details))
    end
    vk.set_status_ok()
    return true
  end
  vk.set_status_err(tostring(details or "check failed"))
  return false
end

function is_restart_allowed(text)
  return true
end
