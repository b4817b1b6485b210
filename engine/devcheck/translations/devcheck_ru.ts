<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>DeviceTesting::ConfigDevTest</name>
    <message>
        <location filename="../testkinds.cpp" line="251"/>
        <source>%1: its parameter sets make more than %2 bytes: not a parameter file</source>
        <translation>%1: наборы параметров из него занимают больше %2 байт, это не файл параметров</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="160"/>
        <source>Can&apos;t open file </source>
        <translation>Не удалось открыть файл </translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="160"/>
        <source> or it doesn&apos;t exist!</source>
        <translation> или он не существует!</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="162"/>
        <source>Can&apos;t open file %1</source>
        <translation>Не удалось открыть файл %1</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="170"/>
        <source>%1: not well-formed XML (line %2: %3)</source>
        <translation>%1: некорректный XML (строка %2: %3)</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="176"/>
        <source>%1: no &lt;params&gt; element</source>
        <translation>%1: нет элемента &lt;params&gt;</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="205"/>
        <location filename="../testkinds.cpp" line="206"/>
        <source>%1: parameter &apos;%2&apos; is not a number: &apos;%3&apos;</source>
        <translation>%1: параметр &apos;%2&apos; не число: &apos;%3&apos;</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="230"/>
        <source>Out of memory</source>
        <translation>Недостаточно памяти</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="235"/>
        <source>%1: no parameter set</source>
        <translation>%1: нет ни одного набора параметров</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="258"/>
        <source>Parameter loader did not answer for device &apos;%1&apos;</source>
        <translation>Загрузчик параметров не ответил для устройства &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="267"/>
        <source>Device didn&apos;t start</source>
        <translation>Устройство не запустилось</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="272"/>
        <source>Parameter write cancelled</source>
        <translation>Запись параметров отменена</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="273"/>
        <source>Parameters were not written to the device</source>
        <translation>Параметры не записаны в устройство</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="276"/>
        <source>Success</source>
        <translation>Успешно</translation>
    </message>
    <message>
        <source>%1: the parameter set it makes cannot be read: %2</source>
        <translation>%1: получившийся набор параметров не читается: %2</translation>
    </message>
    <message>
        <source>No parameter set in %1</source>
        <translation>В %1 нет набора параметров</translation>
    </message>
</context>
<context>
    <name>DeviceTesting::DeviceRun</name>
    <message>
        <location filename="../devicerun.cpp" line="106"/>
        <source>the device does not answer on its command line</source>
        <translation>устройство не отвечает в командной строке</translation>
    </message>
    <message>
        <location filename="../devicerun.cpp" line="108"/>
        <source>no test plan for board type &quot;%1&quot;</source>
        <translation>нет плана тестирования для типа платы &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../devicerun.cpp" line="110"/>
        <source>the test plan of &quot;%1&quot; has errors: %2</source>
        <translation>в плане тестирования &quot;%1&quot; есть ошибки: %2</translation>
    </message>
    <message>
        <source>stopped while probing</source>
        <translation>остановлено при опросе</translation>
    </message>
    <message>
        <source>no answer on %1</source>
        <translation>нет ответа на %1</translation>
    </message>
    <message>
        <source>the board type answer on %1 is not one clean line: "%2"</source>
        <translation>ответ о типе платы на %1 — не одна чистая строка: "%2"</translation>
    </message>
</context>
<context>
    <name>DeviceTesting::SmsDevTest</name>
    <message>
        <location filename="../testkinds.cpp" line="97"/>
        <source>The SMS text holds a control character; fix the test plan</source>
        <translation>В тексте SMS есть управляющий символ; исправьте план тестирования</translation>
    </message>
    <message>
        <location filename="../testkinds.cpp" line="113"/>
        <source>Device reboot failed</source>
        <translation>Перезагрузка устройства не удалась</translation>
    </message>
</context>
<context>
    <name>DeviceTesting::TestAssetsStorage</name>
    <message>
        <location filename="../testassets.cpp" line="83"/>
        <source>No TestAssets directory!</source>
        <translation>Нет каталога TestAssets!</translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="128"/>
        <source>Can&apos;t open asset file: </source>
        <translation>Не удалось открыть файл плана: </translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="133"/>
        <source>Asset file %1 includes itself (through %2); the inclusion is refused</source>
        <translation>Файл плана %1 включает сам себя (через %2); включение отклонено</translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="139"/>
        <source>Asset inclusions nest deeper than %1 files at %2; the inclusion is refused</source>
        <translation>Вложенность включений планов больше %1 файлов в %2; включение отклонено</translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="164"/>
        <source>Can&apos;t parse device&apos;s &quot;</source>
        <translation>Не удалось разобрать тесты устройства &quot;</translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="164"/>
        <source>&quot; tests</source>
        <translation>&quot;</translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="168"/>
        <source>Unknown start element </source>
        <translation>Неизвестный начальный элемент </translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="173"/>
        <source>Strange XML structure in </source>
        <translation>Странная структура XML в </translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="173"/>
        <source>. Stopping parsing.</source>
        <translation>. Разбор остановлен.</translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="199"/>
        <source>Inclusion without a file name in the &quot;%1&quot; tests</source>
        <translation>Включение без имени файла в тестах &quot;%1&quot;</translation>
    </message>
    <message>
        <location filename="../testassets.cpp" line="219"/>
        <source>Unexpected xml token </source>
        <translation>Неожиданный элемент XML </translation>
    </message>
    <message>
        <source>Asset file %1 is outside the TestAssets folder; it is refused</source>
        <translation>Файл плана %1 лежит вне папки TestAssets и не принят</translation>
    </message>
    <message>
        <source>Asset file %1 is not a regular file; it is refused</source>
        <translation>Файл плана %1 — не обычный файл и не принят</translation>
    </message>
    <message>
        <source>%1 and %2 both describe board type "%3"; %2 is used</source>
        <translation>%1 и %2 оба описывают тип платы "%3"; используется %2</translation>
    </message>
    <message>
        <source>%1 line %2: the device element has no type; the file is not used</source>
        <translation>%1, строка %2: у элемента device нет типа; файл не используется</translation>
    </message>
    <message>
        <source>%1 line %2: the type "%3" has blanks around it; read as "%4"</source>
        <translation>%1, строка %2: в типе "%3" есть пробелы по краям; прочитан как "%4"</translation>
    </message>
    <message>
        <source>%1 line %2: can't parse the "%3" tests</source>
        <translation>%1, строка %2: не удаётся разобрать тесты "%3"</translation>
    </message>
    <message>
        <source>%1 line %2: unknown element &lt;%3&gt; at the top; a plan starts with &lt;device&gt;</source>
        <translation>%1, строка %2: неизвестный элемент &lt;%3&gt; на верхнем уровне; план начинается с &lt;device&gt;</translation>
    </message>
    <message>
        <source>%1 line %2: strange XML structure (%3); the rest of the file is not read</source>
        <translation>%1, строка %2: странная структура XML (%3); остаток файла не читается</translation>
    </message>
</context>
<context>
    <name>DeviceTesting::TestableDevice</name>
    <message>
        <location filename="../testabledevice.cpp" line="46"/>
        <source>Can&apos;t get CLI plugin or open port :(</source>
        <translation>Не удалось получить CLI-модуль или открыть порт :(</translation>
    </message>
    <message>
        <location filename="../testabledevice.cpp" line="52"/>
        <source>Making second attempt to get CLI on device </source>
        <translation>Вторая попытка войти в CLI на устройстве </translation>
    </message>
    <message>
        <location filename="../testabledevice.cpp" line="81"/>
        <source>Device </source>
        <translation>Устройство </translation>
    </message>
    <message>
        <location filename="../testabledevice.cpp" line="81"/>
        <source> doesn&apos;t have CLI.</source>
        <translation> не имеет CLI.</translation>
    </message>
    <message>
        <source>Device %1: cannot set %2 baud</source>
        <translation>Устройство %1: не удаётся установить скорость %2 бод</translation>
    </message>
</context>
<context>
    <name>SetTester</name>
    <message>
        <location filename="../settester.cpp" line="32"/>
        <source>Can&apos;t open the set test log %1: %2</source>
        <translation>Не удалось открыть журнал теста наборов %1: %2</translation>
    </message>
    <message>
        <location filename="../settester.cpp" line="144"/>
        <source>Can&apos;t write to port </source>
        <translation>Не удалось записать в порт </translation>
    </message>
    <message>
        <source>set '%1' has no parameter package to write (add 'package: FILE' to it)</source>
        <translation>у набора '%1' нет пакета параметров для записи (добавьте в него 'package: ФАЙЛ')</translation>
    </message>
    <message>
        <source>the parameter package of set '%1' was not written to %2 (the program log has the transfer's messages)</source>
        <translation>пакет параметров набора '%1' не записан в %2 (сообщения передачи — в журнале программы)</translation>
    </message>
    <message>
        <source>set '%1': the device did not confirm the parameter write in time</source>
        <translation>набор '%1': устройство не подтвердило запись параметров вовремя</translation>
    </message>
    <message>
        <source>set '%1': the device did not come back after its restart</source>
        <translation>набор '%1': устройство не вернулось после перезапуска</translation>
    </message>
</context>
<context>
    <name>cParamLoader</name>
    <message>
        <location filename="../paramloader.cpp" line="30"/>
        <source>Using loader mode: %1</source>
        <translation>Режим загрузчика: %1</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="79"/>
        <location filename="../paramloader.cpp" line="113"/>
        <source>Loader is busy</source>
        <translation>Загрузчик занят</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="96"/>
        <location filename="../paramloader.cpp" line="130"/>
        <source>Resource plugin not found</source>
        <translation>Модуль передачи ресурсов не найден</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="170"/>
        <source>Application fatal error detected!</source>
        <translation>Обнаружена фатальная ошибка приложения!</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="171"/>
        <source>Restart is strongly recomended!</source>
        <translation>Настоятельно рекомендуется перезапуск!</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="216"/>
        <source>file: %1, size: %2 (%3)
%4</source>
        <translation>файл: %1, размер: %2 (%3)
%4</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="229"/>
        <location filename="../paramloader.cpp" line="315"/>
        <source>Failed to init transfer for device &apos;%1&apos;</source>
        <translation>Не удалось начать передачу для устройства &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="244"/>
        <source>Canceled saving to device &apos;%1&apos;</source>
        <translation>Запись в устройство &apos;%1&apos; отменена</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="248"/>
        <location filename="../paramloader.cpp" line="392"/>
        <source>Failed to deinit transfer for device &apos;%1&apos;</source>
        <translation>Не удалось завершить передачу для устройства &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="257"/>
        <source>Can&apos;t save parameters to a device &apos;%1&apos;</source>
        <translation>Не удалось сохранить параметры в устройство &apos;%1&apos;</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="276"/>
        <source>Package number_device: %1</source>
        <translation>number_device пакета: %1</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="283"/>
        <location filename="../paramloader.cpp" line="298"/>
        <source>Failed to find values table in package</source>
        <translation>В пакете не найдена таблица values</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="293"/>
        <source>Package factory_number: %1</source>
        <translation>factory_number пакета: %1</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="326"/>
        <source>Failed to get current values file</source>
        <translation>Не удалось получить текущий файл values</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="331"/>
        <source>Got current values file</source>
        <translation>Текущий файл values получен</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="338"/>
        <location filename="../paramloader.cpp" line="349"/>
        <source>Device number was not set on a device, using it from package if any</source>
        <translation>Номер не задан на устройстве, используется номер из пакета, если он есть</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="343"/>
        <source>Found number_device: %1</source>
        <translation>Найден number_device: %1</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="354"/>
        <source>Found factory_number: %1</source>
        <translation>Найден factory_number: %1</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="388"/>
        <source>Canceled loading from device &apos;%1&apos;</source>
        <translation>Загрузка в устройство &apos;%1&apos; отменена</translation>
    </message>
    <message>
        <location filename="../paramloader.cpp" line="419"/>
        <source>Can&apos;t stop communication thread, terminating...</source>
        <translation>Не удалось остановить поток обмена, принудительное завершение...</translation>
    </message>
    <message>
        <source>Refused to write %1 to device '%2': %3</source>
        <translation>Отказано в записи %1 на устройство '%2': %3</translation>
    </message>
</context>
<context>
    <name>DeviceTesting</name>
    <message>
        <source>a different tracker is on %1 (was %2, now %3)</source>
        <translation>другой трекер на %1 (был %2, теперь %3)</translation>
    </message>
    <message>
        <source>%1 has %2 bytes: a parameter file has at most %3</source>
        <translation>%1: %2 байт, а файл параметров не больше %3</translation>
    </message>
    <message>
        <source>%1 declares entities in its DTD: a parameter file does not need them</source>
        <translation>%1 объявляет сущности в DTD: файлу параметров они не нужны</translation>
    </message>
    <message>
        <source>%1 has more than %2 elements: not a parameter file</source>
        <translation>%1: больше %2 элементов, это не файл параметров</translation>
    </message>
    <message>
        <source>%1 nests elements more than %2 deep (line %3): not a parameter file</source>
        <translation>%1: вложенность элементов глубже %2 (строка %3), это не файл параметров</translation>
    </message>
    <message>
        <source>%1 refers to an entity (line %2): a parameter file does not need them</source>
        <translation>%1 ссылается на сущность (строка %2): файлу параметров они не нужны</translation>
    </message>
    <message>
        <source>%1: not well-formed XML (line %2: %3)</source>
        <translation>%1: XML записан с ошибкой (строка %2: %3)</translation>
    </message>
    <message>
        <source>Can't open file %1</source>
        <translation>Не удаётся открыть файл %1</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 — не обычный файл</translation>
    </message>
    <message>
        <source>Can't open file %1: %2</source>
        <translation>Не удаётся открыть файл %1: %2</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>неизвестная ошибка</translation>
    </message>
    <message>
        <source>values.lua is a compiled Lua chunk, not a parameter table</source>
        <translation>values.lua — скомпилированный блок Lua, а не таблица параметров</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>не хватает памяти</translation>
    </message>
    <message>
        <source>values.lua is not valid Lua: %1</source>
        <translation>values.lua — не корректный Lua: %1</translation>
    </message>
    <message>
        <source>values.lua could not be read: %1</source>
        <translation>Не удалось прочитать values.lua: %1</translation>
    </message>
    <message>
        <source>values.lua has no `values` table</source>
        <translation>В values.lua нет таблицы `values`</translation>
    </message>
    <message>
        <source>entry %1 of `values` is not { 'name', value }</source>
        <translation>элемент %1 таблицы `values` не имеет вида { 'имя', значение }</translation>
    </message>
    <message>
        <source>the JUnit report could not be written as XML</source>
        <translation>отчёт JUnit не удалось записать как XML</translation>
    </message>
    <message>
        <source>entry %1 of `values` has no name</source>
        <translation>у записи %1 таблицы `values` нет имени</translation>
    </message>
    <message>
        <source>entry &apos;%1&apos; has a value that is no number, boolean or text</source>
        <translation>значение записи &apos;%1&apos; не число, не логическое и не текст</translation>
    </message>
    <message>
        <source>`values` has %1 entries: a parameter table holds %2 at most</source>
        <translation>в `values` %1 элементов, а в таблице параметров не больше %2</translation>
    </message>
    <message>
        <source>the names and texts of `values` exceed %1 bytes: not a parameter table</source>
        <translation>имена и тексты `values` больше %1 байт: это не таблица параметров</translation>
    </message>
</context>
</TS>
