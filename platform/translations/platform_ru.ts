<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cClosableProgress</name>
    <message>
        <location filename="../vkkit/widgets.cpp" line="88"/>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>cDeviceContainerTest</name>
    <message>
        <location filename="../pagelib/devicetestpages.cpp" line="8"/>
        <source>Tests</source>
        <translation>Тесты</translation>
    </message>
    <message>
        <location filename="../pagelib/devicetestpages.cpp" line="8"/>
        <source>Production test plans will be run here.</source>
        <translation>Здесь будут выполняться планы производственных испытаний.</translation>
    </message>
</context>
<context>
    <name>cPortSelector</name>
    <message>
        <location filename="../portio/portselector.cpp" line="101"/>
        <source>Device to work with</source>
        <translation>Устройство для работы</translation>
    </message>
    <message>
        <location filename="../portio/portselector.cpp" line="104"/>
        <source>Add port...</source>
        <translation>Добавить порт...</translation>
    </message>
    <message>
        <location filename="../portio/portselector.cpp" line="105"/>
        <source>Add a serial port by its path, e.g. /dev/ttyUSB0</source>
        <translation>Добавить последовательный порт по пути, например /dev/ttyUSB0</translation>
    </message>
    <message>
        <location filename="../portio/portselector.cpp" line="209"/>
        <source>Add port</source>
        <translation>Добавить порт</translation>
    </message>
    <message>
        <location filename="../portio/portselector.cpp" line="209"/>
        <source>Serial port path:</source>
        <translation>Путь к последовательному порту:</translation>
    </message>
</context>
<context>
    <name>cProgressIndicator</name>
    <message>
        <location filename="../vkkit/widgets.cpp" line="25"/>
        <source>Click to stop</source>
        <translation>Нажмите, чтобы остановить</translation>
    </message>
</context>
<context>
    <name>iLogEngine</name>
    <message>
        <location filename="../logeng/logengine.cpp" line="115"/>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <location filename="../logeng/logengine.cpp" line="115"/>
        <source>Level</source>
        <translation>Уровень</translation>
    </message>
    <message>
        <location filename="../logeng/logengine.cpp" line="116"/>
        <source>Group</source>
        <translation>Группа</translation>
    </message>
    <message>
        <location filename="../logeng/logengine.cpp" line="116"/>
        <source>Message</source>
        <translation>Сообщение</translation>
    </message>
</context>
<context>
    <name>cLogWidget</name>
    <message>
        <source>Errors</source>
        <translation>Ошибки</translation>
    </message>
    <message>
        <source>Warnings and errors</source>
        <translation>Предупреждения и ошибки</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Everything (debug)</source>
        <translation>Всё (отладка)</translation>
    </message>
    <message>
        <source>Show:</source>
        <translation>Показывать:</translation>
    </message>
</context>
</TS>
