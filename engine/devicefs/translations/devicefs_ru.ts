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
        <source>%1 is too large to copy (more than %2 bytes)</source>
        <translation>%1 слишком велик для копирования (больше %2 байт)</translation>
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
    <message>
        <source>Failed to list '%1': the device's answer could not be read (the device plug-in's log says why)</source>
        <translation>Не удалось получить список '%1': ответ устройства не читается (причина — в журнале модуля устройства)</translation>
    </message>
    <message>
        <source>Skipped the listed entry "%1" of %2</source>
        <translation>Пропущен элемент списка "%1" в %2</translation>
    </message>
    <message>
        <source>%1 is unchanged</source>
        <translation>%1 не изменён</translation>
    </message>
    <message>
        <source>Restoring %1 from the copy taken before</source>
        <translation>Восстановление %1 из сделанной ранее копии</translation>
    </message>
    <message>
        <source>restored %1 from the copy taken before</source>
        <translation>%1 восстановлен из сделанной ранее копии</translation>
    </message>
    <message>
        <source>%1 could not be restored on the device; its previous content is in %2</source>
        <translation>%1 не удалось восстановить на устройстве; прежнее содержимое сохранено в %2</translation>
    </message>
    <message>
        <source>%1 could not be restored on the device, and its previous content could not be saved here: %2</source>
        <translation>%1 не удалось восстановить на устройстве, и его прежнее содержимое не удалось сохранить здесь: %2</translation>
    </message>
    <message>
        <source>Cannot take a copy of %1 before replacing it: it is not replaced</source>
        <translation>Не удаётся сделать копию %1 перед заменой: файл не заменён</translation>
    </message>
    <message>
        <source>Device lost: %1 no longer answers, the file manager is disconnected</source>
        <translation>Устройство потеряно: %1 больше не отвечает, файловый менеджер отключён</translation>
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
