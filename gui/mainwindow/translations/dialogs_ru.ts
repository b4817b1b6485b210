<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cAboutDialog</name>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Qt version: %1</source>
        <translation>Версия Qt: %1</translation>
    </message>
    <message>
        <source>Lua version: %1</source>
        <translation>Версия Lua: %1</translation>
    </message>
    <message>
        <source>Started from: %1</source>
        <translation>Запущено из: %1</translation>
    </message>
    <message>
        <source>Architecture: current - %1, build - %2, lib - %3</source>
        <translation>Архитектура: текущая - %1, сборки - %2, библиотеки - %3</translation>
    </message>
    <message>
        <source>%1 bit</source>
        <translation>%1 бит</translation>
    </message>
    <message>
        <source>Version: %1</source>
        <translation>Версия: %1</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Описание:</translation>
    </message>
    <message>
        <source>Device logs: %1
Keywords: %2
Your own tests and scripts: %3</source>
        <translation>Журналы устройств: %1
Ключевые слова: %2
Ваши тесты и скрипты: %3</translation>
    </message>
</context>
<context>
    <name>cPluginSettingsDialog</name>
    <message>
        <source>[*] Plugin settings</source>
        <translation>[*] Настройки модулей</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Settings of the plug-in &quot;%1&quot;</source>
        <translation>Настройки модуля «%1»</translation>
    </message>
</context>
</TS>
