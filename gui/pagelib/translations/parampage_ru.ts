<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cParamContainer</name>
    <message>
        <location filename="../paramcontainer.cpp" line="72"/>
        <source>Read</source>
        <translation>Прочитать</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="73"/>
        <source>Read the parameters of the selected tracker</source>
        <translation>Прочитать параметры выбранного трекера</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="74"/>
        <source>Write to device</source>
        <translation>Записать в устройство</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="76"/>
        <source>Write the edited parameters to the tracker and read them back</source>
        <translation>Записать изменённые параметры в трекер и прочитать их обратно</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="77"/>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="81"/>
        <source>Revert</source>
        <translation>Вернуть</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="83"/>
        <source>Undo the edit of the selected parameter</source>
        <translation>Отменить изменение выбранного параметра</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="84"/>
        <source>Revert all</source>
        <translation>Вернуть все</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="85"/>
        <source>Undo every edit</source>
        <translation>Отменить все изменения</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="86"/>
        <source>Unlock numbers</source>
        <translation>Разблокировать номера</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="87"/>
        <source>Allow editing factory_number and number_device, the device&apos;s own numbers</source>
        <translation>Разрешить изменение factory_number и number_device — собственных номеров устройства</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="96"/>
        <source>Load...</source>
        <translation>Загрузить...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="98"/>
        <source>Take the values of a parameter file (values.lua or parameter XML)</source>
        <translation>Взять значения из файла параметров (values.lua или XML параметров)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="99"/>
        <source>Save...</source>
        <translation>Сохранить...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="101"/>
        <source>Save the parameters shown to a values.lua file</source>
        <translation>Сохранить показанные параметры в файл values.lua</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="102"/>
        <source>Compare...</source>
        <translation>Сравнить...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="104"/>
        <source>Compare the device&apos;s parameters with a file</source>
        <translation>Сравнить параметры устройства с файлом</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="105"/>
        <source>Description...</source>
        <translation>Описание...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="107"/>
        <source>Choose the parameter XML file that describes the parameters</source>
        <translation>Выбрать XML-файл с описанием параметров</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="125"/>
        <location filename="../paramcontainer.cpp" line="608"/>
        <source>Parameter</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="125"/>
        <location filename="../paramcontainer.cpp" line="243"/>
        <location filename="../paramcontainer.cpp" line="608"/>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="125"/>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="152"/>
        <source>Select a tracker and press Read.</source>
        <translation>Выберите трекер и нажмите «Прочитать».</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="258"/>
        <source>; from %1 to %2</source>
        <translation>; от %1 до %2</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="261"/>
        <source>; the device&apos;s own number, kept on a write unless unlocked and changed</source>
        <translation>; собственный номер устройства, сохраняется при записи, если не разблокирован и не изменён</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="286"/>
        <location filename="../paramcontainer.cpp" line="341"/>
        <source>%1 not accepted: %2</source>
        <translation>%1 не принят: %2</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="309"/>
        <source>%1 parameters%2%3</source>
        <translation>Параметров: %1%2%3</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="311"/>
        <source> of a %1</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="312"/>
        <source>; no description (groups by name)</source>
        <translation>; без описания (группы по именам)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="313"/>
        <source>; described by %1</source>
        <translation>; описание: %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="345"/>
        <source>%n parameter(s) changed; Write to device sends them.</source>
        <translation>
            <numerusform>Изменён %n параметр; «Записать в устройство» отправит его.</numerusform>
            <numerusform>Изменено %n параметра; «Записать в устройство» отправит их.</numerusform>
            <numerusform>Изменено %n параметров; «Записать в устройство» отправит их.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="345"/>
        <source>No changes.</source>
        <translation>Изменений нет.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="360"/>
        <source>%1 reverted.</source>
        <translation>%1: изменение отменено.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="368"/>
        <source>All edits reverted.</source>
        <translation>Все изменения отменены.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="394"/>
        <location filename="../paramcontainer.cpp" line="414"/>
        <source>Select a tracker first.</source>
        <translation>Сначала выберите трекер.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="398"/>
        <source>Parameters</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="398"/>
        <source>Reading drops the edits not yet written. Read anyway?</source>
        <translation>Чтение отбросит незаписанные изменения. Всё равно прочитать?</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="405"/>
        <source>Reading the parameters of %1...</source>
        <translation>Чтение параметров %1...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="420"/>
        <source>The parameters shown were read from %1; read %2 first.</source>
        <translation>Показанные параметры прочитаны из %1; сначала прочитайте %2.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="427"/>
        <source>The edited set cannot be written: %1</source>
        <translation>Изменённый набор нельзя записать: %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="435"/>
        <source>Writing %n parameter(s) to %1...</source>
        <translation>
            <numerusform>Запись %n параметра в %1...</numerusform>
            <numerusform>Запись %n параметров в %1...</numerusform>
            <numerusform>Запись %n параметров в %1...</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="461"/>
        <source>Reading failed: %1</source>
        <translation>Чтение не удалось: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="468"/>
        <source>The device&apos;s parameter file cannot be shown: %1</source>
        <translation>Файл параметров устройства нельзя показать: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="484"/>
        <source>Read %1 parameters from the device.</source>
        <translation>Прочитано параметров из устройства: %1.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="524"/>
        <source>Load parameters</source>
        <translation>Загрузить параметры</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="525"/>
        <location filename="../paramcontainer.cpp" line="541"/>
        <source>Parameter files (*.lua *.xml);;All files (*)</source>
        <translation>Файлы параметров (*.lua *.xml);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="532"/>
        <source>Save parameters</source>
        <translation>Сохранить параметры</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="533"/>
        <source>Lua parameter files (*.lua);;All files (*)</source>
        <translation>Файлы параметров Lua (*.lua);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="540"/>
        <source>Compare with a file</source>
        <translation>Сравнить с файлом</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="548"/>
        <source>Parameter description</source>
        <translation>Описание параметров</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="549"/>
        <source>Parameter XML files (*.xml);;All files (*)</source>
        <translation>XML-файлы параметров (*.xml);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="560"/>
        <source>Loading failed: %1</source>
        <translation>Загрузка не удалась: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="569"/>
        <source>Loaded %1 parameters from %2; Write to device sends the whole file.</source>
        <translation>Загружено параметров: %1 из %2; «Записать в устройство» отправит весь файл.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="577"/>
        <source>Loaded %1 with %2 value(s) refused: %3</source>
        <translation>Загружен %1, отклонено значений: %2: %3</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="581"/>
        <source>Loaded %1: %n parameter(s) differ from the device.</source>
        <translation>
            <numerusform>Загружен %1: %n параметр отличается от устройства.</numerusform>
            <numerusform>Загружен %1: %n параметра отличаются от устройства.</numerusform>
            <numerusform>Загружен %1: %n параметров отличаются от устройства.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="593"/>
        <source>Saved %1 parameters to %2.</source>
        <translation>Сохранено параметров: %1 в %2.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="603"/>
        <source>Compare failed: %1</source>
        <translation>Сравнение не удалось: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="610"/>
        <source>(none)</source>
        <translation>(нет)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="616"/>
        <source>No differences</source>
        <translation>Различий нет</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="617"/>
        <source>%n difference(s) between the device and %1.</source>
        <translation>
            <numerusform>%n различие между устройством и %1.</numerusform>
            <numerusform>%n различия между устройством и %1.</numerusform>
            <numerusform>%n различий между устройством и %1.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="633"/>
        <source>Parameters described by %1.</source>
        <translation>Описание параметров: %1.</translation>
    </message>
    <message>
        <source>Not written: the device has no parameter %1</source>
        <translation>Не записано: у устройства нет параметра %1</translation>
    </message>
</context>
</TS>
