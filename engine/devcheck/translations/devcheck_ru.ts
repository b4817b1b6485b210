<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>DeviceTesting::ConfigDevTest</name>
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
</context>
</TS>
