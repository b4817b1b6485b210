<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cFlashPage</name>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Firmware package</source>
        <translation>Пакет прошивки</translation>
    </message>
    <message>
        <source>A folder with manifest.json</source>
        <translation>Папка с manifest.json</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Выбрать...</translation>
    </message>
    <message>
        <source>Before programming</source>
        <translation>Перед прошивкой</translation>
    </message>
    <message>
        <source>NOR erase before programming</source>
        <translation>Стирание NOR перед прошивкой</translation>
    </message>
    <message>
        <source>EON test before programming</source>
        <translation>Тест EON перед прошивкой</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Старт</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>The package cannot be used: %1</source>
        <translation>Пакет нельзя использовать: %1</translation>
    </message>
    <message>
        <source>Choose a device first.</source>
        <translation>Сначала выберите устройство.</translation>
    </message>
    <message>
        <source>Starting...</source>
        <translation>Запуск...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Отмена...</translation>
    </message>
    <message>
        <source>Cancelled: the device may hold no usable firmware until it is programmed again.</source>
        <translation>Отменено: до повторной прошивки на устройстве может не быть рабочей прошивки.</translation>
    </message>
    <message>
        <source>A folder with manifest.json or a .zip package: type, drop or choose it</source>
        <translation>Папка с manifest.json или пакет .zip: введите, перетащите или выберите</translation>
    </message>
    <message>
        <source>Folder...</source>
        <translation>Папка...</translation>
    </message>
    <message>
        <source>Zip...</source>
        <translation>Zip...</translation>
    </message>
    <message>
        <source>Boot loader rate:</source>
        <translation>Скорость загрузчика:</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 не существует</translation>
    </message>
    <message>
        <source>Firmware package folder</source>
        <translation>Папка пакета прошивки</translation>
    </message>
    <message>
        <source>Zip packages (*.zip);;All files (*)</source>
        <translation>Пакеты zip (*.zip);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Cancelled: %1</source>
        <translation>Отменено: %1</translation>
    </message>
</context>
<context>
    <name>cDeviceTestPage</name>
    <message>
        <source>Bench</source>
        <translation>Стенд</translation>
    </message>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
    <message>
        <source>Trackers are being tested. Quit anyway? The runs are stopped and recorded as STOPPED.</source>
        <translation>Идёт проверка трекеров. Всё равно выйти? Проверки будут остановлены и записаны как STOPPED.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выйти</translation>
    </message>
</context>
<context>
    <name>cHistoryModel</name>
    <message>
        <source>Run</source>
        <translation>Проверка</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>Verdict</source>
        <translation>Итог</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>Factory number</source>
        <translation>Заводской номер</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>Станция</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Оператор</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Board type</source>
        <translation>Тип платы</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>План</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>SHA-256 %1</source>
        <translation>SHA-256 %1</translation>
    </message>
    <message>
        <source>The run never ended: the program or the computer stopped during it.</source>
        <translation>Проверка не завершилась: программа или компьютер остановились во время неё.</translation>
    </message>
</context>
<context>
    <name>cHistoryTestModel</name>
    <message>
        <source>Test</source>
        <translation>Тест</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Результат</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Длительность</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
</context>
<context>
    <name>cHistoryView</name>
    <message>
        <source>Serial or factory number</source>
        <translation>Серийный или заводской номер</translation>
    </message>
    <message>
        <source>From</source>
        <translation>С</translation>
    </message>
    <message>
        <source>to</source>
        <translation>по</translation>
    </message>
    <message>
        <source>Any verdict</source>
        <translation>Любой итог</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>Станция</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Искать</translation>
    </message>
    <message>
        <source>Export CSV...</source>
        <translation>Экспорт CSV...</translation>
    </message>
    <message>
        <source>Export JSON...</source>
        <translation>Экспорт JSON...</translation>
    </message>
    <message>
        <source>Export JUnit...</source>
        <translation>Экспорт JUnit...</translation>
    </message>
    <message>
        <source>Open a run (double-click) to see its tests.</source>
        <translation>Откройте проверку (двойной щелчок), чтобы увидеть её тесты.</translation>
    </message>
    <message>
        <source>Records: %1</source>
        <translation>Записи: %1</translation>
    </message>
    <message>
        <source>No records: %1</source>
        <translation>Нет записей: %1</translation>
    </message>
    <message>
        <source>the store is not open</source>
        <translation>хранилище не открыто</translation>
    </message>
    <message>
        <source>Search failed: %1</source>
        <translation>Поиск не удался: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n run(s) found in %1</source>
        <translation>
            <numerusform>Найдена %n проверка в %1</numerusform>
            <numerusform>Найдено %n проверки в %1</numerusform>
            <numerusform>Найдено %n проверок в %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Cannot read run %1: %2</source>
        <translation>Не удаётся прочитать проверку %1: %2</translation>
    </message>
    <message>
        <source>Run %1: %2 on %3, %4, %5</source>
        <translation>Проверка %1: %2 на %3, %4, %5</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>не удаётся записать %1: %2</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>Файлы JSON (*.json)</translation>
    </message>
    <message>
        <source>JUnit XML files (*.xml)</source>
        <translation>Файлы JUnit XML (*.xml)</translation>
    </message>
    <message>
        <source>Export records</source>
        <translation>Экспорт записей</translation>
    </message>
</context>
</TS>
