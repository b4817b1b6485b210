<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cTestHandle</name>
    <message>
        <location filename="../testhandle.cpp" line="108"/>
        <source>- empty -</source>
        <translation>- пусто -</translation>
    </message>
    <message>
        <location filename="../testhandle.cpp" line="165"/>
        <source>Runs: %1, OK: %2</source>
        <translation>Запусков: %1, OK: %2</translation>
    </message>
</context>
<context>
    <name>cTestItem</name>
    <message>
        <location filename="../testmodel.cpp" line="53"/>
        <source>Status details: %1</source>
        <translation>Подробности статуса: %1</translation>
    </message>
    <message>
        <location filename="../testmodel.cpp" line="61"/>
        <source>Status: %1</source>
        <translation>Статус: %1</translation>
    </message>
    <message>
        <location filename="../testmodel.cpp" line="66"/>
        <source>Details: %1</source>
        <translation>Подробности: %1</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="10"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="11"/>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="12"/>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="13"/>
        <source>Enqueued</source>
        <translation>В очереди</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="14"/>
        <source>Running</source>
        <translation>Выполняется</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="15"/>
        <source>Canceling</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="16"/>
        <source>Canceled</source>
        <translation>Отменён</translation>
    </message>
    <message>
        <location filename="../teststatus.cpp" line="17"/>
        <source>Unknown</source>
        <translation>Неизвестно</translation>
    </message>
</context>
<context>
    <name>cTestModel</name>
    <message>
        <location filename="../testmodel.cpp" line="184"/>
        <source>Test name</source>
        <translation>Тест</translation>
    </message>
    <message>
        <location filename="../testmodel.cpp" line="185"/>
        <source>Statistics</source>
        <translation>Статистика</translation>
    </message>
    <message>
        <location filename="../testmodel.cpp" line="186"/>
        <source>Was started</source>
        <translation>Запущен</translation>
    </message>
    <message>
        <location filename="../testmodel.cpp" line="187"/>
        <source>Status</source>
        <translation>Статус</translation>
    </message>
    <message>
        <location filename="../testmodel.cpp" line="188"/>
        <source>Info</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>%1
from %2</source>
        <translation>%1
из %2</translation>
    </message>
</context>
<context>
    <name>cTestRunner</name>
    <message>
        <location filename="../testrunner.cpp" line="209"/>
        <source>TestRunner: error initializing LUA - %1</source>
        <translation>TestRunner: ошибка инициализации LUA - %1</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="617"/>
        <source>Failed to deinit test environment for device &apos;%1&apos;</source>
        <translation>Не удалось освободить тестовое окружение устройства &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="716"/>
        <source>can&apos;t open script (%1)</source>
        <translation>не удаётся открыть скрипт (%1)</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="721"/>
        <source>script is empty (%1)</source>
        <translation>скрипт пуст (%1)</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="728"/>
        <source>can&apos;t execute script (%1)</source>
        <translation>не удаётся выполнить скрипт (%1)</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="750"/>
        <source>Failed to execute function &apos;%1&apos; for device &apos;%2&apos;: code = %3</source>
        <translation>Не удалось выполнить функцию &apos;%1&apos; для устройства &apos;%2&apos;: код = %3</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="780"/>
        <source>Can&apos;t initialize LUA</source>
        <translation>Не удаётся инициализировать LUA</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="826"/>
        <source>device scripts are empty</source>
        <translation>скрипты устройства пусты</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="832"/>
        <source>can&apos;t execute device scripts (%1)</source>
        <translation>не удаётся выполнить скрипты устройства (%1)</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="848"/>
        <source>can&apos;t execute function to set handle for device &apos;%1 - %2&apos;: code = %3</source>
        <translation>не удаётся выполнить функцию установки дескриптора для устройства &apos;%1 - %2&apos;: код = %3</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="859"/>
        <source>can&apos;t set handle for device &apos;%1 - %2&apos;</source>
        <translation>не удаётся установить дескриптор для устройства &apos;%1 - %2&apos;</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="891"/>
        <source>Failed to get app run state</source>
        <translation>Не удалось получить состояние приложения</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="903"/>
        <source>Device was not started</source>
        <translation>Устройство не запустилось</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="921"/>
        <source>can&apos;t load script (/statfs/veska_tools_tests.out)</source>
        <translation>не удаётся загрузить скрипт (/statfs/veska_tools_tests.out)</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="932"/>
        <source>can&apos;t exec script (/statfs/veska_tools_tests.out)</source>
        <translation>не удаётся выполнить скрипт (/statfs/veska_tools_tests.out)</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="944"/>
        <source>can&apos;t load tests from device, using local tests</source>
        <translation>не удаётся загрузить тесты с устройства, используются локальные тесты</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="954"/>
        <source>Failed to init test environment for device &apos;%1&apos;</source>
        <translation>Не удалось подготовить тестовое окружение устройства &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="1018"/>
        <source>The device is not initialized</source>
        <translation>Устройство не инициализировано</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="1039"/>
        <source>Cannot start test &apos;%1&apos; (%2)</source>
        <translation>Не удаётся запустить тест &apos;%1&apos; (%2)</translation>
    </message>
    <message>
        <location filename="../testrunner.cpp" line="1055"/>
        <source>Error executing test &apos;%1&apos;</source>
        <translation>Ошибка выполнения теста &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../hostfunctions.cpp" line="36"/>
        <source>[%1] incorrect argument</source>
        <translation>[%1] неверный аргумент</translation>
    </message>
    <message>
        <location filename="../hostfunctions.cpp" line="42"/>
        <location filename="../hostfunctions.cpp" line="51"/>
        <location filename="../hostfunctions.cpp" line="56"/>
        <location filename="../hostfunctions.cpp" line="68"/>
        <location filename="../hostfunctions.cpp" line="300"/>
        <location filename="../hostfunctions.cpp" line="324"/>
        <source>[%1] incorrect argument: %2</source>
        <translation>[%1] неверный аргумент: %2</translation>
    </message>
    <message>
        <location filename="../hostfunctions.cpp" line="52"/>
        <source>invalid argument count (expected to be %1)</source>
        <translation>неверное число аргументов (ожидается %1)</translation>
    </message>
    <message>
        <location filename="../hostfunctions.cpp" line="57"/>
        <source>invalid handle (expected to be userdata, got %1)</source>
        <translation>неверный дескриптор (ожидается userdata, получено %1)</translation>
    </message>
    <message>
        <location filename="../hostfunctions.cpp" line="301"/>
        <source>invalid GPIO name (expected to be string, got %1)</source>
        <translation>неверное имя GPIO (ожидается string, получено %1)</translation>
    </message>
    <message>
        <source>Test '%1' was stopped: %2</source>
        <translation>Тест '%1' остановлен: %2</translation>
    </message>
    <message>
        <source>not enough memory (a script may use at most %1 MiB)</source>
        <translation>не хватает памяти (скрипту доступно не больше %1 МиБ)</translation>
    </message>
    <message>
        <source>refused the compiled script: %1</source>
        <translation>скомпилированный скрипт отклонён: %1</translation>
    </message>
    <message>
        <source>refused the compiled script from the device: %1</source>
        <translation>скомпилированный скрипт с устройства отклонён: %1</translation>
    </message>
</context>
</TS>
