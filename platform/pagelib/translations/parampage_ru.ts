<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cParamContainer</name>
    <message>
        <location filename="../paramcontainer.cpp" line="68"/>
        <source>Read</source>
        <translation>Прочитать</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="69"/>
        <source>Read the parameters of the selected tracker</source>
        <translation>Прочитать параметры выбранного трекера</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="70"/>
        <source>Write to device</source>
        <translation>Записать в устройство</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="72"/>
        <source>Write the edited parameters to the tracker and read them back</source>
        <translation>Записать изменённые параметры в трекер и прочитать их обратно</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="73"/>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="77"/>
        <source>Revert</source>
        <translation>Вернуть</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="79"/>
        <source>Undo the edit of the selected parameter</source>
        <translation>Отменить изменение выбранного параметра</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="80"/>
        <source>Revert all</source>
        <translation>Вернуть все</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="81"/>
        <source>Undo every edit</source>
        <translation>Отменить все изменения</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="82"/>
        <source>Unlock numbers</source>
        <translation>Разблокировать номера</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="83"/>
        <source>Allow editing factory_number and number_device, the device&apos;s own numbers</source>
        <translation>Разрешить изменение factory_number и number_device — собственных номеров устройства</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="87"/>
        <source>Load...</source>
        <translation>Загрузить...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="89"/>
        <source>Take the values of a parameter file (values.lua or parameter XML)</source>
        <translation>Взять значения из файла параметров (values.lua или XML параметров)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="90"/>
        <source>Save...</source>
        <translation>Сохранить...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="92"/>
        <source>Save the parameters shown to a values.lua file</source>
        <translation>Сохранить показанные параметры в файл values.lua</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="93"/>
        <source>Compare...</source>
        <translation>Сравнить...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="95"/>
        <source>Compare the device&apos;s parameters with a file</source>
        <translation>Сравнить параметры устройства с файлом</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="96"/>
        <source>Description...</source>
        <translation>Описание...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="98"/>
        <source>Choose the parameter XML file that describes the parameters</source>
        <translation>Выбрать XML-файл с описанием параметров</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="114"/>
        <location filename="../paramcontainer.cpp" line="582"/>
        <source>Parameter</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="114"/>
        <location filename="../paramcontainer.cpp" line="226"/>
        <location filename="../paramcontainer.cpp" line="582"/>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="114"/>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="141"/>
        <source>Select a tracker and press Read.</source>
        <translation>Выберите трекер и нажмите «Прочитать».</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="241"/>
        <source>; from %1 to %2</source>
        <translation>; от %1 до %2</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="244"/>
        <source>; the device&apos;s own number, kept on a write unless unlocked and changed</source>
        <translation>; собственный номер устройства, сохраняется при записи, если не разблокирован и не изменён</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="269"/>
        <location filename="../paramcontainer.cpp" line="324"/>
        <source>%1 not accepted: %2</source>
        <translation>%1 не принят: %2</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="292"/>
        <source>%1 parameters%2%3</source>
        <translation>Параметров: %1%2%3</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="294"/>
        <source> of a %1</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="295"/>
        <source>; no description (groups by name)</source>
        <translation>; без описания (группы по именам)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="296"/>
        <source>; described by %1</source>
        <translation>; описание: %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="328"/>
        <source>%n parameter(s) changed; Write to device sends them.</source>
        <translation>
            <numerusform>Изменён %n параметр; «Записать в устройство» отправит его.</numerusform>
            <numerusform>Изменено %n параметра; «Записать в устройство» отправит их.</numerusform>
            <numerusform>Изменено %n параметров; «Записать в устройство» отправит их.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="328"/>
        <source>No changes.</source>
        <translation>Изменений нет.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="343"/>
        <source>%1 reverted.</source>
        <translation>%1: изменение отменено.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="351"/>
        <source>All edits reverted.</source>
        <translation>Все изменения отменены.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="377"/>
        <location filename="../paramcontainer.cpp" line="396"/>
        <source>Select a tracker first.</source>
        <translation>Сначала выберите трекер.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="381"/>
        <source>Parameters</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="381"/>
        <source>Reading drops the edits not yet written. Read anyway?</source>
        <translation>Чтение отбросит незаписанные изменения. Всё равно прочитать?</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="387"/>
        <source>Reading the parameters of %1...</source>
        <translation>Чтение параметров %1...</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="403"/>
        <source>The edited set cannot be written: %1</source>
        <translation>Изменённый набор нельзя записать: %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="411"/>
        <source>Writing %n parameter(s) to %1...</source>
        <translation>
            <numerusform>Запись %n параметра в %1...</numerusform>
            <numerusform>Запись %n параметров в %1...</numerusform>
            <numerusform>Запись %n параметров в %1...</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="437"/>
        <source>Reading failed: %1</source>
        <translation>Чтение не удалось: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="444"/>
        <source>The device&apos;s parameter file cannot be shown: %1</source>
        <translation>Файл параметров устройства нельзя показать: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="459"/>
        <source>Read %1 parameters from the device.</source>
        <translation>Прочитано параметров из устройства: %1.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="499"/>
        <source>Load parameters</source>
        <translation>Загрузить параметры</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="500"/>
        <location filename="../paramcontainer.cpp" line="516"/>
        <source>Parameter files (*.lua *.xml);;All files (*)</source>
        <translation>Файлы параметров (*.lua *.xml);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="507"/>
        <source>Save parameters</source>
        <translation>Сохранить параметры</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="508"/>
        <source>Lua parameter files (*.lua);;All files (*)</source>
        <translation>Файлы параметров Lua (*.lua);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="515"/>
        <source>Compare with a file</source>
        <translation>Сравнить с файлом</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="523"/>
        <source>Parameter description</source>
        <translation>Описание параметров</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="524"/>
        <source>Parameter XML files (*.xml);;All files (*)</source>
        <translation>XML-файлы параметров (*.xml);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="535"/>
        <source>Loading failed: %1</source>
        <translation>Загрузка не удалась: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="543"/>
        <source>Loaded %1 parameters from %2; Write to device sends the whole file.</source>
        <translation>Загружено параметров: %1 из %2; «Записать в устройство» отправит весь файл.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="551"/>
        <source>Loaded %1 with %2 value(s) refused: %3</source>
        <translation>Загружен %1, отклонено значений: %2: %3</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="555"/>
        <source>Loaded %1: %n parameter(s) differ from the device.</source>
        <translation>
            <numerusform>Загружен %1: %n параметр отличается от устройства.</numerusform>
            <numerusform>Загружен %1: %n параметра отличаются от устройства.</numerusform>
            <numerusform>Загружен %1: %n параметров отличаются от устройства.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="567"/>
        <source>Saved %1 parameters to %2.</source>
        <translation>Сохранено параметров: %1 в %2.</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="577"/>
        <source>Compare failed: %1</source>
        <translation>Сравнение не удалось: %1</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="584"/>
        <source>(none)</source>
        <translation>(нет)</translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="590"/>
        <source>No differences</source>
        <translation>Различий нет</translation>
    </message>
    <message numerus="yes">
        <location filename="../paramcontainer.cpp" line="591"/>
        <source>%n difference(s) between the device and %1.</source>
        <translation>
            <numerusform>%n различие между устройством и %1.</numerusform>
            <numerusform>%n различия между устройством и %1.</numerusform>
            <numerusform>%n различий между устройством и %1.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../paramcontainer.cpp" line="607"/>
        <source>Parameters described by %1.</source>
        <translation>Описание параметров: %1.</translation>
    </message>
</context>
</TS>
