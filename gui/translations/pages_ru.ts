<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cFilesContainer</name>
    <message>
        <location filename="../filemanager/filescontainer.cpp" line="9"/>
        <source>The file manager will copy files between this computer and a tracker here.</source>
        <translation>Здесь файловый менеджер будет копировать файлы между компьютером и трекером.</translation>
    </message>
</context>
<context>
    <name>cTestContainer</name>
    <message>
        <location filename="../testrunner/testcontainer.cpp" line="9"/>
        <source>The test runner will list and run the Lua tests of a connected tracker here.</source>
        <translation>Здесь будут перечисляться и выполняться Lua-тесты подключённого трекера.</translation>
    </message>
</context>
</TS>
