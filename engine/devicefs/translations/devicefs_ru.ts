<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cDeviceFSRunner</name>
    <message>
        <source>Not connected to a device</source>
        <translation>Нет подключения к устройству</translation>
    </message>
    <message>
        <source>Already connected to %1</source>
        <translation>Уже есть подключение к %1</translation>
    </message>
    <message>
        <source>Failed to open port %1</source>
        <translation>Не удалось открыть порт %1</translation>
    </message>
    <message>
        <source>Failed to init files transfer mode</source>
        <translation>Не удалось включить режим передачи файлов</translation>
    </message>
    <message>
        <source>Failed to init files transfer mode: unexpected result %1 of the plug-in</source>
        <translation>Не удалось включить режим передачи файлов: неожиданный ответ модуля %1</translation>
    </message>
    <message>
        <source>Failed to execute dir request for &apos;%1&apos;, answer = %2</source>
        <translation>Не удалось выполнить запрос содержимого «%1», ответ = %2</translation>
    </message>
    <message>
        <source>Failed to get %1: %2</source>
        <translation>Не удалось получить %1: %2</translation>
    </message>
    <message>
        <source>Failed to get data buffer for %1</source>
        <translation>Не получены данные файла %1</translation>
    </message>
    <message>
        <source>%1 is too large to copy (%2 bytes)</source>
        <translation>%1 слишком велик для копирования (%2 байт)</translation>
    </message>
    <message>
        <source>Failed to open %1: %2</source>
        <translation>Не удалось открыть %1: %2</translation>
    </message>
    <message>
        <source>Failed to get %1</source>
        <translation>Не удалось получить %1</translation>
    </message>
    <message>
        <source>Failed to open %1</source>
        <translation>Не удалось открыть %1</translation>
    </message>
    <message>
        <source>Failed to read %1, data is empty</source>
        <translation>Не удалось прочитать %1: файл пуст</translation>
    </message>
    <message>
        <source>Failed to read %1: %2</source>
        <translation>Не удалось прочитать %1: %2</translation>
    </message>
    <message>
        <source>Replacing %1 on the device</source>
        <translation>Заменяется %1 на устройстве</translation>
    </message>
    <message>
        <source>Failed to copy %1 to %2</source>
        <translation>Не удалось скопировать %1 в %2</translation>
    </message>
    <message>
        <source>Failed to make directory %1</source>
        <translation>Не удалось создать папку %1</translation>
    </message>
    <message>
        <source>Failed to delete file %1</source>
        <translation>Не удалось удалить файл %1</translation>
    </message>
    <message>
        <source>Failed to delete directory %1</source>
        <translation>Не удалось удалить папку %1</translation>
    </message>
    <message>
        <source>Application fatal error detected!</source>
        <translation>Обнаружена критическая ошибка приложения!</translation>
    </message>
    <message>
        <source>Restart is strongly recomended!</source>
        <translation>Настоятельно рекомендуется перезапуск!</translation>
    </message>
</context>
<context>
    <name>devicefs</name>
    <message>
        <source>System error: failed to get dir list</source>
        <translation>Системная ошибка: не удалось получить содержимое папки</translation>
    </message>
    <message>
        <source>Directory is empty</source>
        <translation>Папка пуста</translation>
    </message>
    <message>
        <source>Can&apos;t get directory contents</source>
        <translation>Не удалось получить содержимое папки</translation>
    </message>
    <message>
        <source>Can&apos;t open directory</source>
        <translation>Не удалось открыть папку</translation>
    </message>
    <message>
        <source>failed to parse entry: %1</source>
        <translation>не удалось разобрать запись: %1</translation>
    </message>
</context>
</TS>
