-- Chips on the tracker's I2C bus: the configuration EEPROM and the
-- temperature sensor.

local EEPROM = 0x50
local SENSOR = 0x48
local SCRATCH = 0xF0      -- last 16 bytes of the EEPROM, free for tests

local function eeprom_read(h, address, count)
  local ok = vk.i2c.write(h, EEPROM, string.char(address))
  if not ok then
    return nil, "EEPROM does not take the address"
  end
  local read_ok, got, data = vk.i2c.read(h, EEPROM, count)
  if not read_ok or got ~= count or data == nil then
    return nil, string.format("EEPROM read gave %d of %d bytes", got or 0, count)
  end
  return data
end

register_test("I2C EEPROM", function(h)
  local original, why = eeprom_read(h, SCRATCH, 8)
  if not original then
    return false, why
  end
  local pattern = string.char(0x5A, 0xA5, 0x00, 0xFF, os.time() % 256, 0x12, 0x34, 0x56)
  local ok, written = vk.i2c.write(h, EEPROM, string.char(SCRATCH) .. pattern)
  if not ok or written ~= #pattern + 1 then
    return false, "EEPROM write failed"
  end
  vk.progress(50)
  local back
  back, why = eeprom_read(h, SCRATCH, 8)
  -- Leave the chip as it was, whatever the comparison says.
  vk.i2c.write(h, EEPROM, string.char(SCRATCH) .. original)
  if not back then
    return false, why
  end
  if back ~= pattern then
    return false, "EEPROM read back " .. hex_bytes(back) .. ", wrote " .. hex_bytes(pattern)
  end
  return true, "8 bytes written and read back"
end)

register_test("Temperature sensor", function(h)
  if not vk.i2c.write(h, SENSOR, string.char(0)) then
    return false, "temperature sensor does not answer"
  end
  local ok, got, data = vk.i2c.read(h, SENSOR, 2)
  if not ok or got ~= 2 or data == nil then
    return false, "temperature sensor read failed"
  end
  -- 9-bit two's complement in the top bits, half degrees.
  local raw = string.byte(data, 1) * 256 + string.byte(data, 2)
  if raw >= 32768 then
    raw = raw - 65536
  end
  local celsius = math.floor(raw / 128) / 2
  return check_range("board temperature", celsius, -20, 70, " C")
end)
