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
</context>
</TS>
