<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main</name>
    <message>
        <location filename="../startup.cpp" line="92"/>
        <source>%1 %2.%3.%4.%5 application started</source>
        <translation>%1 %2.%3.%4.%5: приложение запущено</translation>
    </message>
</context>
</TS>
