-- The device the runner connected to: vk_io_device holds its items; the
-- runner hands over one port handle per item through set_device_handle.

function set_device_handle(name, handle)
  if type(vk_io_device) ~= "table" or type(vk_io_device.devices) ~= "table" then
    return false
  end
  local item = vk_io_device.devices[name]
  if item == nil then
    return false
  end
  item.handle = handle
  return true
end

-- The handle of the tracker's serial line: the item named "UART", else the first one.
function device_handle()
  local devices = vk_io_device and vk_io_device.devices or {}
  if devices.UART and devices.UART.handle then
    return devices.UART.handle
  end
  for _, item in pairs(devices) do
    if item.handle then
      return item.handle
    end
  end
  return nil
end

-- True when the device item names the GPIO line.
function device_has_gpio(line)
  for _, item in pairs(vk_io_device and vk_io_device.devices or {}) do
    for _, name in ipairs(item.gpio or {}) do
      if name == line then
        return true
      end
    end
  end
  return false
end
