<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cFlashPage</name>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Firmware package</source>
        <translation>Пакет прошивки</translation>
    </message>
    <message>
        <source>A folder with manifest.json</source>
        <translation>Папка с manifest.json</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Выбрать...</translation>
    </message>
    <message>
        <source>Before programming</source>
        <translation>Перед прошивкой</translation>
    </message>
    <message>
        <source>NOR erase before programming</source>
        <translation>Стирание NOR перед прошивкой</translation>
    </message>
    <message>
        <source>EON test before programming</source>
        <translation>Тест EON перед прошивкой</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Старт</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>The package cannot be used: %1</source>
        <translation>Пакет нельзя использовать: %1</translation>
    </message>
    <message>
        <source>Choose a device first.</source>
        <translation>Сначала выберите устройство.</translation>
    </message>
    <message>
        <source>Starting...</source>
        <translation>Запуск...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Отмена...</translation>
    </message>
    <message>
        <source>Programmed: %1 runs the new firmware.</source>
        <translation>Прошито: %1 работает с новой прошивкой.</translation>
    </message>
    <message>
        <source>Cancelled: the device may hold no usable firmware until it is programmed again.</source>
        <translation>Отменено: до повторной прошивки на устройстве может не быть рабочей прошивки.</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message>
        <source>Finished.</source>
        <translation>Завершено.</translation>
    </message>
</context>
</TS>
