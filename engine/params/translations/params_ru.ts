<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>vkparams</name>
    <message>
        <location filename="../paramdevice.cpp" line="38"/>
        <source>Can&apos;t open %1: %2</source>
        <translation>Не удалось открыть %1: %2</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="55"/>
        <source>%1 holds no parameter set</source>
        <translation>В %1 нет набора параметров</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="60"/>
        <source>%1 is too large for a parameter file</source>
        <translation>%1 слишком велик для файла параметров</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="78"/>
        <source>Can&apos;t write %1: %2</source>
        <translation>Не удалось записать %1: %2</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="102"/>
        <source>values.lua is a compiled Lua chunk, not a parameter table</source>
        <translation>values.lua — скомпилированный код Lua, а не таблица параметров</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="108"/>
        <source>out of memory</source>
        <translation>недостаточно памяти</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="115"/>
        <source>values.lua is not valid Lua: %1</source>
        <translation>values.lua не является корректным Lua: %1</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="123"/>
        <source>values.lua could not be read: %1</source>
        <translation>не удалось прочитать values.lua: %1</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="129"/>
        <source>values.lua has no `values` table</source>
        <translation>в values.lua нет таблицы `values`</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="137"/>
        <source>entry %1 of `values` is not { &apos;name&apos;, value }</source>
        <translation>запись %1 таблицы `values` не имеет вида { 'имя', значение }</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="143"/>
        <source>entry %1 of `values` has no name</source>
        <translation>у записи %1 таблицы `values` нет имени</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="154"/>
        <source>entry &apos;%1&apos; has a value that is no number, boolean or text</source>
        <translation>значение записи '%1' не число, не логическое и не текст</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="230"/>
        <source>&apos;%1&apos; is not a whole number</source>
        <translation>'%1' не целое число</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="239"/>
        <source>&apos;%1&apos; is not a number</source>
        <translation>'%1' не число</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="252"/>
        <source>&apos;%1&apos; is neither true nor false</source>
        <translation>'%1' не true и не false</translation>
    </message>
    <message>
        <location filename="../paramvalues.cpp" line="261"/>
        <source>&apos;%1&apos; holds characters a tracker cannot store</source>
        <translation>'%1' содержит символы, которые трекер не может сохранить</translation>
    </message>
    <message>
        <source>Written and read back: the device holds the new parameters</source>
        <translation>Записано и прочитано обратно: устройство хранит новые параметры</translation>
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
<context>
    <name>vkparams::cPackageReader</name>
    <message>
        <location filename="../paramdevice.cpp" line="158"/>
        <source>unexpected failure while reading the parameters</source>
        <translation>непредвиденный сбой при чтении параметров</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="167"/>
        <source>no plug-in serves device &apos;%1&apos;</source>
        <translation>нет модуля для устройства '%1'</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="171"/>
        <source>Can&apos;t open %1: %2</source>
        <translation>Не удалось открыть %1: %2</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="178"/>
        <source>Can&apos;t open %1</source>
        <translation>Не удалось открыть %1</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="180"/>
        <location filename="../paramdevice.cpp" line="198"/>
        <location filename="../paramdevice.cpp" line="220"/>
        <source>Cancelled</source>
        <translation>Отменено</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="180"/>
        <source>Failed to init transfer for device &apos;%1&apos;</source>
        <translation>Не удалось начать обмен с устройством '%1'</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="199"/>
        <source>The device gave no parameter file %1</source>
        <translation>Устройство не отдало файл параметров %1</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="214"/>
        <source>Failed to deinit transfer for device &apos;%1&apos;</source>
        <translation>Не удалось завершить обмен с устройством '%1'</translation>
    </message>
</context>
<context>
    <name>vkparams</name>
    <message>
        <location filename="../paramdesc.cpp" line="54"/>
        <source>Can&apos;t open the parameter description %1</source>
        <translation>Не удалось открыть описание параметров %1</translation>
    </message>
    <message>
        <location filename="../paramdesc.cpp" line="61"/>
        <source>%1: not well-formed XML (line %2: %3)</source>
        <translation>%1: некорректный XML (строка %2: %3)</translation>
    </message>
    <message>
        <location filename="../paramdesc.cpp" line="66"/>
        <source>%1: no &lt;params&gt; element</source>
        <translation>%1: нет элемента &lt;params&gt;</translation>
    </message>
    <message>
        <location filename="../paramdesc.cpp" line="114"/>
        <source>%1 describes no parameter</source>
        <translation>%1 не описывает ни одного параметра</translation>
    </message>
    <message>
        <location filename="../paramdesc.cpp" line="127"/>
        <location filename="../paramdesc.cpp" line="136"/>
        <source>no parameter description for board type &apos;%1&apos;</source>
        <translation>нет описания параметров для платы '%1'</translation>
    </message>
</context>
<context>
    <name>vkparams::cParamDevice</name>
    <message>
        <location filename="../paramdevice.cpp" line="233"/>
        <location filename="../paramdevice.cpp" line="315"/>
        <source>Reading back</source>
        <translation>Контрольное чтение</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="233"/>
        <location filename="../paramdevice.cpp" line="252"/>
        <source>Reading</source>
        <translation>Чтение</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="282"/>
        <source>out of memory</source>
        <translation>недостаточно памяти</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="290"/>
        <location filename="../paramdevice.cpp" line="293"/>
        <source>Writing</source>
        <translation>Запись</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="336"/>
        <source>The parameters were written but could not be read back: %1</source>
        <translation>Параметры записаны, но прочитать их обратно не удалось: %1</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="337"/>
        <source>Writing failed and the device could not be read back (%1); read it again</source>
        <translation>Запись не удалась, и устройство не удалось прочитать (%1); прочитайте его снова</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="344"/>
        <source>Written and read back: the device holds the new parameters</source>
        <translation>Записано и прочитано обратно: в устройстве новые параметры</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="347"/>
        <source>Written, but the device reads back a different parameter file</source>
        <translation>Записано, но устройство возвращает другой файл параметров</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="352"/>
        <source>Writing failed, the device kept its parameters; trying once more</source>
        <translation>Запись не удалась, параметры устройства прежние; ещё одна попытка</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="373"/>
        <source>Writing cancelled</source>
        <translation>Запись отменена</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="373"/>
        <source>Writing failed</source>
        <translation>Запись не удалась</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="375"/>
        <source>%1: the device keeps its previous parameters</source>
        <translation>%1: в устройстве остались прежние параметры</translation>
    </message>
    <message>
        <location filename="../paramdevice.cpp" line="376"/>
        <source>%1, and the device&apos;s parameters differ from those read before</source>
        <translation>%1, и параметры устройства отличаются от прочитанных ранее</translation>
    </message>
</context>
<context>
    <name>vkparams::cParamModel</name>
    <message>
        <location filename="../parammodel.cpp" line="38"/>
        <source>%1 is the device&apos;s own number; unlock it to change it</source>
        <translation>%1 — собственный номер устройства; разблокируйте его, чтобы изменить</translation>
    </message>
    <message>
        <location filename="../parammodel.cpp" line="53"/>
        <location filename="../parammodel.cpp" line="61"/>
        <source>the device has no parameter %1</source>
        <translation>в устройстве нет параметра %1</translation>
    </message>
</context>
<context>
    <name>vkparams</name>
    <message>
        <location filename="../paramdesc.cpp" line="23"/>
        <source>%1: &apos;%2&apos; is not one of the allowed choices</source>
        <translation>%1: '%2' не входит в список допустимых значений</translation>
    </message>
    <message>
        <location filename="../paramdesc.cpp" line="29"/>
        <source>%1 must be from %2 to %3</source>
        <translation>%1 должен быть от %2 до %3</translation>
    </message>
    <message>
        <location filename="../paramdesc.cpp" line="37"/>
        <source>%1 may hold at most %2 characters</source>
        <translation>%1 может содержать не более %2 символов</translation>
    </message>
</context>
<context>
    <name>vkparams::cParamDescription</name>
    <message>
        <source>Can't open the parameter description %1</source>
        <translation>Не удаётся открыть описание параметров %1</translation>
    </message>
    <message>
        <source>%1: no &lt;params&gt; element</source>
        <translation>%1: нет элемента &lt;params&gt;</translation>
    </message>
    <message>
        <source>%1 describes no parameter</source>
        <translation>%1 не описывает ни одного параметра</translation>
    </message>
    <message>
        <source>no parameter description for board type '%1'</source>
        <translation>нет описания параметров для типа платы '%1'</translation>
    </message>
</context>
<context>
    <name>vkparams::sParamDesc</name>
    <message>
        <source>%1: '%2' is not one of the allowed choices</source>
        <translation>%1: '%2' — не из допустимых значений</translation>
    </message>
    <message>
        <source>%1 must be from %2 to %3</source>
        <translation>%1 должен быть от %2 до %3</translation>
    </message>
    <message>
        <source>%1 may hold at most %2 characters</source>
        <translation>%1 может содержать не больше %2 символов</translation>
    </message>
</context>
</TS>
