<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cTestLogWidget</name>
    <message>
        <location filename="../testlogwidget.cpp" line="16"/>
        <source>Test results</source>
        <translation>Результаты тестов</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="30"/>
        <source>Short log</source>
        <translation>Краткий журнал</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="31"/>
        <source>Detailed log</source>
        <translation>Подробный журнал</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="32"/>
        <source>Extra log</source>
        <translation>Дополнительно</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="36"/>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="37"/>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="70"/>
        <source>File name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="70"/>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Текстовые файлы (*.txt);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../testlogwidget.cpp" line="75"/>
        <source>Cannot write %1: %2</source>
        <translation>Не удаётся записать %1: %2</translation>
    </message>
</context>
<context>
    <name>cTestMainWindow</name>
    <message>
        <location filename="../testmainwindow.cpp" line="51"/>
        <source>Connect to device</source>
        <translation>Подключиться к устройству</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="52"/>
        <source>Disconnect from device</source>
        <translation>Отключиться от устройства</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="53"/>
        <source>Switch to voice mode</source>
        <translation>Перевести в голосовой режим</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="54"/>
        <source>Reboot device</source>
        <translation>Перезагрузить устройство</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="55"/>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="56"/>
        <source>Select/Unselect all</source>
        <translation>Выбрать/снять все</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="76"/>
        <source>Repeat: </source>
        <translation>Повторов: </translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="77"/>
        <source>Tests will be run as many times as this counter shows (1 - 10000)</source>
        <translation>Тесты будут запущены столько раз, сколько показывает счётчик (1 - 10000)</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="88"/>
        <source>Tests</source>
        <translation>Тесты</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="114"/>
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="115"/>
        <source>Message console</source>
        <translation>Консоль сообщений</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="120"/>
        <source>All messages</source>
        <translation>Все сообщения</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="126"/>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="130"/>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="133"/>
        <source>Operations</source>
        <translation>Операции</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="302"/>
        <source>Trying to reboot device &apos;%1&apos; in a voice test mode</source>
        <translation>Перезагрузка устройства &apos;%1&apos; в режим голосового теста</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="303"/>
        <source>Trying to reboot device &apos;%1&apos; in a firmware mode</source>
        <translation>Перезагрузка устройства &apos;%1&apos; в режим прошивки</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="306"/>
        <source>Device &apos;%1&apos; write failed (1)</source>
        <translation>Ошибка записи в устройство &apos;%1&apos; (1)</translation>
    </message>
    <message>
        <location filename="../testmainwindow.cpp" line="310"/>
        <source>Device &apos;%1&apos; write failed (2)</source>
        <translation>Ошибка записи в устройство &apos;%1&apos; (2)</translation>
    </message>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>Не удаётся подключиться к %1: %2</translation>
    </message>
    <message>
        <source>see the message console</source>
        <translation>см. консоль сообщений</translation>
    </message>
    <message>
        <source>Not started: the records cannot be written (%1).</source>
        <translation>Не запущено: записи не могут быть сохранены (%1).</translation>
    </message>
    <message>
        <source>The record of this run was not written in full: %1</source>
        <translation>Запись этого прогона сохранена не полностью: %1</translation>
    </message>
    <message>
        <source>no records store</source>
        <translation>нет хранилища записей</translation>
    </message>
    <message>
        <source>Test runs are not recorded: %1</source>
        <translation>Прогоны тестов не записываются: %1</translation>
    </message>
</context>
<context>
    <name>cTestView</name>
    <message>
        <location filename="../testview.cpp" line="45"/>
        <source>Some tests finished with error</source>
        <translation>Некоторые тесты завершились с ошибкой</translation>
    </message>
    <message>
        <location filename="../testview.cpp" line="47"/>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <location filename="../testview.cpp" line="77"/>
        <source>Run current test</source>
        <translation>Запустить текущий тест</translation>
    </message>
    <message>
        <location filename="../testview.cpp" line="78"/>
        <source>Run checked tests</source>
        <translation>Запустить отмеченные тесты</translation>
    </message>
    <message>
        <location filename="../testview.cpp" line="79"/>
        <source>Run all tests</source>
        <translation>Запустить все тесты</translation>
    </message>
    <message>
        <location filename="../testview.cpp" line="80"/>
        <source>Stop current test</source>
        <translation>Остановить текущий тест</translation>
    </message>
    <message>
        <location filename="../testview.cpp" line="81"/>
        <source>Stop all tests</source>
        <translation>Остановить все тесты</translation>
    </message>
    <message>
        <location filename="../testview.cpp" line="82"/>
        <source>Save result</source>
        <translation>Сохранить результат</translation>
    </message>
</context>
<context>
    <name>cUserDialog</name>
    <message>
        <location filename="../userdialog.cpp" line="16"/>
        <source>Input values</source>
        <translation>Ввод значений</translation>
    </message>
    <message>
        <location filename="../userdialog.cpp" line="19"/>
        <source>Test: %1</source>
        <translation>Тест: %1</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Вопрос</translation>
    </message>
</context>
<context>
    <name>DeviceTests</name>
    <message>
        <source>CLI answers</source>
        <translation>Ответ командной строки</translation>
    </message>
    <message>
        <source>Board type</source>
        <translation>Тип платы</translation>
    </message>
    <message>
        <source>GSM signal</source>
        <translation>Сигнал GSM</translation>
    </message>
    <message>
        <source>Supply voltage</source>
        <translation>Напряжение питания</translation>
    </message>
    <message>
        <source>GPIO inputs</source>
        <translation>Входы GPIO</translation>
    </message>
    <message>
        <source>I2C EEPROM</source>
        <translation>EEPROM на I2C</translation>
    </message>
    <message>
        <source>Temperature sensor</source>
        <translation>Датчик температуры</translation>
    </message>
    <message>
        <source>File system</source>
        <translation>Файловая система</translation>
    </message>
    <message>
        <source>Status LED</source>
        <translation>Светодиод состояния</translation>
    </message>
    <message>
        <source>Look at the tracker: does the status LED blink green?</source>
        <translation>Посмотрите на трекер: мигает ли светодиод состояния зелёным?</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>no</source>
        <translation>Нет</translation>
    </message>
</context>
</TS>
