<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cMainWindow</name>
    <message>
        <location filename="../mainwindow.cpp" line="41"/>
        <source>Firmwares</source>
        <translation>Прошивки</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="42"/>
        <location filename="../mainwindow.cpp" line="317"/>
        <source>Parameters</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="43"/>
        <location filename="../mainwindow.cpp" line="44"/>
        <location filename="../mainwindow.cpp" line="315"/>
        <source>Tests</source>
        <translation>Тесты</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="45"/>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="46"/>
        <source>Logs</source>
        <translation>Журналы</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="47"/>
        <source>Tests-D</source>
        <translation>Тесты-Р</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="67"/>
        <source>A program utility for managing of devices on the basis of project VESKA</source>
        <translation>Программа для обслуживания устройств на базе проекта VESKA</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="70"/>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="71"/>
        <source>Service</source>
        <translation>Сервис</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="72"/>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="73"/>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="86"/>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="88"/>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="90"/>
        <source>Plugin settings</source>
        <translation>Настройки модулей</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="91"/>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="103"/>
        <location filename="../mainwindow.cpp" line="113"/>
        <source>Message console</source>
        <translation>Консоль сообщений</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="105"/>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="116"/>
        <source>All messages</source>
        <translation>Все сообщения</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="179"/>
        <source>Calibrate</source>
        <translation>Калибровка</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="186"/>
        <source>Running in engineering mode</source>
        <translation>Работа в инженерном режиме</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="188"/>
        <source>Engineering mode</source>
        <translation>Инженерный режим</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="299"/>
        <source>Restart</source>
        <translation>Перезапуск</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="299"/>
        <source>It&apos;s necessary to restart application now.</source>
        <translation>Необходимо перезапустить приложение.</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="309"/>
        <source>Firmware</source>
        <translation>Прошивка</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="311"/>
        <source>Local BDM</source>
        <translation>Локальный BDM</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="313"/>
        <source>Conversion</source>
        <translation>Преобразование</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="324"/>
        <source>Local BDM was started</source>
        <translation>Локальный BDM запущен</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="324"/>
        <source>Error starting local BDM</source>
        <translation>Ошибка запуска локального BDM</translation>
    </message>
    <message>
        <location filename="../mainwindow.cpp" line="330"/>
        <source>Local BDM was not started</source>
        <translation>Локальный BDM не запущен</translation>
    </message>
    <message>
        <source>Open the message console</source>
        <translation>Открыть консоль сообщений</translation>
    </message>
    <message numerus="yes">
        <source>%n error(s)</source>
        <translation>
            <numerusform>%n ошибка</numerusform>
            <numerusform>%n ошибки</numerusform>
            <numerusform>%n ошибок</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>%n предупреждение</numerusform>
            <numerusform>%n предупреждения</numerusform>
            <numerusform>%n предупреждений</numerusform>
        </translation>
    </message>
</context>
</TS>
