<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cFirmwarePackage</name>
    <message>
        <source>Boot loader</source>
        <translation>Загрузчик</translation>
    </message>
    <message>
        <source>Application (boot loader below 5)</source>
        <translation>Приложение (загрузчик ниже 5)</translation>
    </message>
    <message>
        <source>Map (boot loader below 5)</source>
        <translation>Карта (загрузчик ниже 5)</translation>
    </message>
    <message>
        <source>Application (boot loader 5 and above)</source>
        <translation>Приложение (загрузчик 5 и выше)</translation>
    </message>
    <message>
        <source>Map (boot loader 5 and above)</source>
        <translation>Карта (загрузчик 5 и выше)</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>Не удаётся прочитать %1: %2</translation>
    </message>
    <message>
        <source>%1 is not a JSON object: %2</source>
        <translation>%1 не является объектом JSON: %2</translation>
    </message>
    <message>
        <source>%1: file name '%2' leaves the package folder</source>
        <translation>%1: имя файла «%2» выходит за пределы папки пакета</translation>
    </message>
    <message>
        <source>%1: no valid "start_addr"</source>
        <translation>%1: нет корректного «start_addr»</translation>
    </message>
    <message>
        <source>%1: "version" is not a number</source>
        <translation>%1: «version» не является числом</translation>
    </message>
    <message>
        <source>Cannot read %1 (%2)</source>
        <translation>Не удаётся прочитать %1 (%2)</translation>
    </message>
    <message>
        <source>%1 has %2 bytes: not a firmware image</source>
        <translation>%1 содержит %2 байт: это не образ прошивки</translation>
    </message>
    <message>
        <source>Cannot read %1 whole</source>
        <translation>Не удаётся прочитать %1 целиком</translation>
    </message>
    <message>
        <source>A package needs a boot loader, an application and a map image</source>
        <translation>Пакету нужны образы загрузчика, приложения и карты</translation>
    </message>
    <message>
        <source>The images for boot loaders 5 and above come as a pair (app5 and map5)</source>
        <translation>Образы для загрузчиков 5 и выше задаются парой (app5 и map5)</translation>
    </message>
    <message>
        <source>Start address: 0x%1</source>
        <translation>Начальный адрес: 0x%1</translation>
    </message>
    <message>
        <source>Firmware version: 0x%1</source>
        <translation>Версия прошивки: 0x%1</translation>
    </message>
    <message>
        <source>Cannot open %1 as a zip archive: %2</source>
        <translation>Не удаётся открыть %1 как zip-архив: %2</translation>
    </message>
    <message>
        <source>%1 holds no %2</source>
        <translation>В %1 нет %2</translation>
    </message>
    <message>
        <source>%1: this build reads package folders only (no libzip)</source>
        <translation>%1: эта сборка читает только папки пакетов (нет libzip)</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 — не папка</translation>
    </message>
    <message>
        <source>%1 has no manifest.json: a package folder lists its images there</source>
        <translation>В %1 нет manifest.json: в нём папка пакета перечисляет свои образы</translation>
    </message>
    <message>
        <source>%1 leads outside the package folder (to %2)</source>
        <translation>%1 ведёт за пределы папки пакета (в %2)</translation>
    </message>
    <message>
        <source>%1 is missing</source>
        <translation>%1 отсутствует</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 — не обычный файл</translation>
    </message>
    <message>
        <source>%1 in %2 cannot be read: %3</source>
        <translation>%1 в %2 не читается: %3</translation>
    </message>
    <message>
        <source>%1 in %2 is corrupt: %3</source>
        <translation>%1 в %2 повреждён: %3</translation>
    </message>
    <message>
        <source>%1 bytes where the archive says %2</source>
        <translation>%1 байт, а в архиве указано %2</translation>
    </message>
    <message>
        <source>CRC error</source>
        <translation>ошибка CRC</translation>
    </message>
    <message>
        <source>%1: "sha256" maps file names to their SHA-256</source>
        <translation>%1: "sha256" сопоставляет именам файлов их SHA-256</translation>
    </message>
    <message>
        <source>%1 does not match its SHA-256 in the manifest: the package is corrupt</source>
        <translation>%1 не совпадает со своей SHA-256 в манифесте: пакет повреждён</translation>
    </message>
    <message>
        <source>%1 is not a boot loader image: %2 bytes are too few to hold its version</source>
        <translation>%1 — не образ загрузчика: %2 байт мало, чтобы содержать его версию</translation>
    </message>
    <message>
        <source>%1 is not a boot loader image: its version word reads %2</source>
        <translation>%1 — не образ загрузчика: слово версии равно %2</translation>
    </message>
    <message>
        <source>%1 is not a whole boot loader image: version %2 needs more than 131072 bytes, it has %3</source>
        <translation>%1 — неполный образ загрузчика: версии %2 нужно больше 131072 байт, а в нём %3</translation>
    </message>
    <message>
        <source>boot loader version %1 needs app5 and map5 in the package</source>
        <translation>загрузчику версии %1 нужны app5 и map5 в пакете</translation>
    </message>
    <message>
        <source>Boot loader version: %1</source>
        <translation>Версия загрузчика: %1</translation>
    </message>
    <message>
        <source>%1: %2 (%3 bytes)</source>
        <translation>%1: %2 (%3 байт)</translation>
    </message>
</context>
<context>
    <name>cFlashJob</name>
    <message>
        <source>No plug-in programs device '%1'</source>
        <translation>Нет модуля, который прошивает устройство «%1»</translation>
    </message>
    <message>
        <source>No firmware package</source>
        <translation>Нет пакета прошивки</translation>
    </message>
    <message>
        <source>Cannot open %1 (%2)</source>
        <translation>Не удаётся открыть %1 (%2)</translation>
    </message>
    <message>
        <source>Cannot set %1 baud on %2</source>
        <translation>Не удаётся установить скорость %1 бод на %2</translation>
    </message>
    <message>
        <source>Getting ready</source>
        <translation>Подготовка</translation>
    </message>
    <message>
        <source>Erasing flash (pass %1 of 5)</source>
        <translation>Стирание флеш-памяти (проход %1 из 5)</translation>
    </message>
    <message>
        <source>Testing memory</source>
        <translation>Проверка памяти</translation>
    </message>
    <message>
        <source>Writing boot loader</source>
        <translation>Запись загрузчика</translation>
    </message>
    <message>
        <source>Writing boot loader (pass %1 of 5)</source>
        <translation>Запись загрузчика (проход %1 из 5)</translation>
    </message>
    <message>
        <source>Starting the boot loader</source>
        <translation>Запуск загрузчика</translation>
    </message>
    <message>
        <source>Checking the boot loader</source>
        <translation>Проверка загрузчика</translation>
    </message>
    <message>
        <source>Sending application %1 %</source>
        <translation>Отправка приложения %1 %</translation>
    </message>
    <message>
        <source>Sending map %1 %</source>
        <translation>Отправка карты %1 %</translation>
    </message>
    <message>
        <source>Waiting for the tracker to start</source>
        <translation>Ожидание запуска трекера</translation>
    </message>
    <message>
        <source>Programmed: firmware %1 on tracker %2</source>
        <translation>Прошито: прошивка %1 на трекере %2</translation>
    </message>
    <message>
        <source>Programming cancelled on tracker %1</source>
        <translation>Прошивка отменена на трекере %1</translation>
    </message>
    <message>
        <source>Programming failed: %1</source>
        <translation>Прошивка не удалась: %1</translation>
    </message>
    <message>
        <source>the plug-in gave no reason</source>
        <translation>модуль не сообщил причину</translation>
    </message>
</context>
</TS>
