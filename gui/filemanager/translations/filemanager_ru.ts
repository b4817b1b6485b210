<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cDeviceFSModel</name>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Change date</source>
        <translation>Дата изменения</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 байт</translation>
    </message>
    <message>
        <source>Files page</source>
        <translation>Страница «Файлы»</translation>
    </message>
</context>
<context>
    <name>cDeviceFSView</name>
    <message>
        <source>Copy selected</source>
        <translation>Копировать выделенное</translation>
    </message>
    <message>
        <source>Delete selected</source>
        <translation>Удалить выделенное</translation>
    </message>
</context>
<context>
    <name>cFilePanel</name>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Компьютер</translation>
    </message>
    <message>
        <source>Device file systems</source>
        <translation>Файловые системы устройства</translation>
    </message>
    <message>
        <source>Places on this computer</source>
        <translation>Места на этом компьютере</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Нет подключения</translation>
    </message>
    <message>
        <source>Folders on the way to this one</source>
        <translation>Папки на пути к этой</translation>
    </message>
    <message>
        <source>Go to the root</source>
        <translation>Перейти в корень</translation>
    </message>
    <message>
        <source>Up one level</source>
        <translation>На уровень вверх</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Copy the selected device files to the computer</source>
        <translation>Скопировать выделенные файлы устройства на компьютер</translation>
    </message>
    <message>
        <source>Copy the selected files to the device</source>
        <translation>Скопировать выделенные файлы на устройство</translation>
    </message>
    <message>
        <source>Make dir</source>
        <translation>Создать папку</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>cFilesMainWindow</name>
    <message>
        <source>Operations</source>
        <translation>Операции</translation>
    </message>
    <message>
        <source>Connect to device</source>
        <translation>Подключиться к устройству</translation>
    </message>
    <message>
        <source>Disconnect from device</source>
        <translation>Отключиться от устройства</translation>
    </message>
    <message>
        <source>Working... Click to cancel a copy</source>
        <translation>Выполняется... Щёлкните, чтобы отменить копирование</translation>
    </message>
    <message>
        <source>Copy progress</source>
        <translation>Ход копирования</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Directory name</source>
        <translation>Имя папки</translation>
    </message>
    <message>
        <source>Failed to init file transfer</source>
        <translation>Не удалось начать передачу файлов</translation>
    </message>
    <message>
        <source>Cannot connect to %1. The messages below say why.</source>
        <translation>Не удалось подключиться к %1. Причина указана в сообщениях ниже.</translation>
    </message>
    <message>
        <source>Cannot open this folder on the device.</source>
        <translation>Не удалось открыть эту папку на устройстве.</translation>
    </message>
    <message>
        <source>Copy cancelled.</source>
        <translation>Копирование отменено.</translation>
    </message>
    <message>
        <source>The folder was not made. The messages below say why.</source>
        <translation>Папка не создана. Причина указана в сообщениях ниже.</translation>
    </message>
    <message>
        <source>Not everything was deleted. The messages below say why.</source>
        <translation>Удалено не всё. Причина указана в сообщениях ниже.</translation>
    </message>
    <message>
        <source>Not every file was copied. The messages below say why.</source>
        <translation>Скопированы не все файлы. Причина указана в сообщениях ниже.</translation>
    </message>
    <message>
        <source>Only files are copied; select files, not folders.</source>
        <translation>Копируются только файлы; выделите файлы, а не папки.</translation>
    </message>
    <message>
        <source>Replace files</source>
        <translation>Замена файлов</translation>
    </message>
    <message>
        <source>These files already exist in %1 on the device and will be replaced:
%2

Replace them?</source>
        <translation>Эти файлы уже есть в %1 на устройстве и будут заменены:
%2

Заменить их?</translation>
    </message>
    <message>
        <source>&apos;%1&apos; cannot be a folder name.</source>
        <translation>«%1» не может быть именем папки.</translation>
    </message>
    <message>
        <source>Delete confirmation</source>
        <translation>Подтверждение удаления</translation>
    </message>
    <message>
        <source>Do you realy want to delete this files?</source>
        <translation>Вы действительно хотите удалить эти файлы?</translation>
    </message>
    <message>
        <source>Copying: %1</source>
        <translation>Копирование: %1</translation>
    </message>
    <message>
        <source>The device %1 was lost (cable pulled or device gone): disconnected. Connect again once it is back.</source>
        <translation>Устройство %1 потеряно (кабель отключён или устройство пропало): отключено. Подключитесь снова, когда оно вернётся.</translation>
    </message>
    <message>
        <source>Copy cancelled: %1.</source>
        <translation>Копирование отменено: %1.</translation>
    </message>
    <message>
        <source>These files already exist in %1 on this computer and will be replaced:
%2

Replace them?</source>
        <translation>Эти файлы уже есть в %1 на этом компьютере и будут заменены:
%2

Заменить их?</translation>
    </message>
</context>
<context>
    <name>cLocalFSView</name>
    <message>
        <source>Copy selected</source>
        <translation>Копировать выделенное</translation>
    </message>
</context>
</TS>
