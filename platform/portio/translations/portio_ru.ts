<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>port</name>
    <message>
        <source>permission denied on %1: add yourself to the dialout group and log in again</source>
        <translation>нет доступа к %1: добавьте себя в группу dialout и войдите в систему заново</translation>
    </message>
    <message>
        <source>%1 does not exist (is the device plugged in?)</source>
        <translation>%1 не существует (устройство подключено?)</translation>
    </message>
    <message>
        <source>%1 is busy: another program holds it</source>
        <translation>%1 занят: его держит другая программа</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>не удалось открыть %1: %2</translation>
    </message>
    <message>
        <source>%1 is not a serial port</source>
        <translation>%1 не является последовательным портом</translation>
    </message>
    <message>
        <source>no port path given</source>
        <translation>не указан путь к порту</translation>
    </message>
    <message>
        <source>cannot look at %1: %2</source>
        <translation>не удалось проверить %1: %2</translation>
    </message>
    <message>
        <source>%1 is a folder, not a serial port</source>
        <translation>%1 — папка, а не последовательный порт</translation>
    </message>
    <message>
        <source>%1 is an ordinary file, not a serial port</source>
        <translation>%1 — обычный файл, а не последовательный порт</translation>
    </message>
    <message>
        <source>%1 is a device but not a serial port</source>
        <translation>%1 — устройство, но не последовательный порт</translation>
    </message>
    <message>
        <source>cannot open %1</source>
        <translation>не удалось открыть %1</translation>
    </message>
    <message>
        <source>the port %1 could not be remembered: the settings file cannot be written</source>
        <translation>порт %1 не удалось запомнить: файл настроек недоступен для записи</translation>
    </message>
    <message>
        <source>no port given</source>
        <translation>порт не указан</translation>
    </message>
    <message>
        <source>no device '%1'</source>
        <translation>нет устройства '%1'</translation>
    </message>
</context>
<context>
    <name>cPortSelector</name>
    <message>
        <source>This is a tracker</source>
        <translation>Это трекер</translation>
    </message>
    <message>
        <source>The port carries a VESKA tracker (for example on a USB serial adapter the program does not know): the device pages and the plug-in will work with it</source>
        <translation>К порту подключён трекер VESKA (например, через USB-адаптер, который программа не знает): страницы устройства и плагин будут работать с ним</translation>
    </message>
    <message>
        <source>Remove port</source>
        <translation>Удалить порт</translation>
    </message>
    <message>
        <source>Forget the selected port that was added by hand</source>
        <translation>Забыть выбранный порт, добавленный вручную</translation>
    </message>
    <message>
        <source>%1 (not connected)</source>
        <translation>%1 (не подключено)</translation>
    </message>
</context>
<context>
    <name>port::internal</name>
    <message>
        <source>permission denied on %1: add yourself to the dialout group and log in again</source>
        <translation>нет доступа к %1: добавьте себя в группу dialout и войдите заново</translation>
    </message>
    <message>
        <source>%1 does not exist (is the device plugged in?)</source>
        <translation>%1 не существует (устройство подключено?)</translation>
    </message>
    <message>
        <source>%1 is busy: another program holds it</source>
        <translation>%1 занят: его держит другая программа</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>%1 is not a serial port</source>
        <translation>%1 — не последовательный порт</translation>
    </message>
    <message>
        <source>no port path given</source>
        <translation>не указан путь к порту</translation>
    </message>
    <message>
        <source>cannot look at %1: %2</source>
        <translation>не удаётся проверить %1: %2</translation>
    </message>
    <message>
        <source>%1 is a folder, not a serial port</source>
        <translation>%1 — папка, а не последовательный порт</translation>
    </message>
    <message>
        <source>%1 is an ordinary file, not a serial port</source>
        <translation>%1 — обычный файл, а не последовательный порт</translation>
    </message>
    <message>
        <source>%1 is a device but not a serial port</source>
        <translation>%1 — устройство, но не последовательный порт</translation>
    </message>
    <message>
        <source>%1 is in use by another program</source>
        <translation>%1 занят другой программой</translation>
    </message>
    <message>
        <source>%1 is in use by %2</source>
        <translation>%1 занят программой %2</translation>
    </message>
    <message>
        <source>%1 is in use by %2 (pid %3)</source>
        <translation>%1 занят программой %2 (pid %3)</translation>
    </message>
    <message>
        <source>%1 is in use by %2 (pid %3, %4)</source>
        <translation>%1 занят программой %2 (pid %3, %4)</translation>
    </message>
</context>
</TS>
