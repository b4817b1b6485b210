-- The tracker's flash file system: make a folder, find it, remove it.

-- Both spellings of the file-system commands exist in the field.
local function fs_command(h, first, second, path)
  local ok, answer = cli_exchange(h, first .. " " .. path, 3000)
  if ok and string.find(answer, "Unknown command", 1, true) then
    ok, answer = cli_exchange(h, second .. " " .. path, 3000)
  end
  return ok, answer
end

register_test("File system", function(h)
  local name = string.format("vk_test_%d", os.time() % 100000)
  local dir = "/yaffs/tmp/" .. name
  local ok, answer = fs_command(h, "mk", "FS__DIR_CREATE", dir)
  if not ok then
    return false, answer
  end
  if not string.find(answer, "created", 1, true) then
    return false, "cannot make " .. dir .. ": " .. answer
  end
  vk.progress(30)
  ok, answer = fs_command(h, "dir", "FS__DIR_LIST", "/yaffs/tmp")
  local listed = ok and string.find(answer, name, 1, true)
  vk.progress(60)
  local removed, gone = fs_command(h, "rm", "FS__DIR_REMOVE", dir)
  if not listed then
    return false, dir .. " is missing from the listing of /yaffs/tmp"
  end
  if not removed or not string.find(gone, "deleted", 1, true) then
    return false, "cannot remove " .. dir .. ": " .. tostring(gone)
  end
  ok, answer = fs_command(h, "dir", "FS__DIR_LIST", "/yaffs/tmp")
  if ok and string.find(answer, name, 1, true) then
    return false, dir .. " is still listed after removal"
  end
  return true, "folder made, listed and removed in /yaffs/tmp"
end)
