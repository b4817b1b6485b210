<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cProdBench</name>
    <message>
        <location filename="../prodbench.cpp" line="383"/>
        <source>Production testing</source>
        <translation>Производственное тестирование</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="388"/>
        <source>Every connected tracker is listed and probed for its board type and test plan. Start one or all; each device is tested on its own.</source>
        <translation>Каждый подключённый трекер опрашивается: тип платы и план тестирования. Запустите один или все; каждое устройство тестируется отдельно.</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="396"/>
        <source>Start all</source>
        <translation>Запустить все</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="397"/>
        <source>Stop all</source>
        <translation>Остановить все</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="398"/>
        <source>Start selected</source>
        <translation>Запустить выбранные</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="399"/>
        <source>Stop selected</source>
        <translation>Остановить выбранные</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="400"/>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="401"/>
        <source>Export CSV...</source>
        <translation>Экспорт CSV...</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="402"/>
        <source>Export JSON...</source>
        <translation>Экспорт JSON...</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="403"/>
        <source>Clear results</source>
        <translation>Очистить результаты</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="585"/>
        <source>No tracker connected.</source>
        <translation>Трекеры не подключены.</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="586"/>
        <source>Devices: %1   working: %2   passed: %3   failed: %4   results: %5</source>
        <translation>Устройств: %1   в работе: %2   прошли: %3   не прошли: %4   результатов: %5</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="601"/>
        <source>Export results as JSON</source>
        <translation>Экспорт результатов в JSON</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="601"/>
        <source>Export results as CSV</source>
        <translation>Экспорт результатов в CSV</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="603"/>
        <source>JSON files (*.json)</source>
        <translation>Файлы JSON (*.json)</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="603"/>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="607"/>
        <source>Export results</source>
        <translation>Экспорт результатов</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="607"/>
        <source>Cannot write %1.</source>
        <translation>Не удалось записать %1.</translation>
    </message>
    <message>
        <source>Not started: the records cannot be written (%1).</source>
        <translation>Не запущено: записи не могут быть сохранены (%1).</translation>
    </message>
    <message>
        <source>no records store</source>
        <translation>нет хранилища записей</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Оператор</translation>
    </message>
    <message>
        <source>Who runs the tests? (kept in every record of this session)</source>
        <translation>Кто проводит проверки? (сохраняется в каждой записи этого сеанса)</translation>
    </message>
    <message>
        <source>Not started: the records need the operator's name.</source>
        <translation>Не запущено: для записей нужно имя оператора.</translation>
    </message>
    <message>
        <source>Clear the results shown here? The production records stay in the store (see History).</source>
        <translation>Очистить показанные здесь результаты? Записи производства остаются в хранилище (см. «История»).</translation>
    </message>
    <message>
        <source>the program was closed during the run</source>
        <translation>программа была закрыта во время проверки</translation>
    </message>
</context>
<context>
    <name>cProdDeviceModel</name>
    <message>
        <location filename="../prodbench.cpp" line="133"/>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="134"/>
        <source>Board type</source>
        <translation>Тип платы</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="135"/>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="136"/>
        <source>Plan</source>
        <translation>План</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="137"/>
        <source>Progress</source>
        <translation>Ход</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="138"/>
        <source>Verdict</source>
        <translation>Итог</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="139"/>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="140"/>
        <source>Details</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="153"/>
        <source>%1...</source>
        <translation>%1...</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="179"/>
        <source>Probing...</source>
        <translation>Опрос...</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="183"/>
        <source>Running, failed</source>
        <translation>Идёт, есть ошибки</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="183"/>
        <source>Running</source>
        <translation>Идёт</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="187"/>
        <source>PASS</source>
        <translation>ГОДЕН</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="191"/>
        <source>FAIL</source>
        <translation>БРАК</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="195"/>
        <source>Stopped</source>
        <translation>Остановлен</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="198"/>
        <source>Not testable</source>
        <translation>Не тестируется</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="201"/>
        <source>Ready</source>
        <translation>Готов</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="205"/>
        <source> (unplugged)</source>
        <translation> (отключён)</translation>
    </message>
    <message numerus="yes">
        <location filename="../prodbench.cpp" line="214"/>
        <source>%n test(s)</source>
        <translation>
            <numerusform>%n тест</numerusform>
            <numerusform>%n теста</numerusform>
            <numerusform>%n тестов</numerusform>
        </translation>
    </message>
    <message>
        <source>Probing, then start</source>
        <translation>Опрос, затем запуск</translation>
    </message>
    <message>
        <source>Unplugged</source>
        <translation>Отключён</translation>
    </message>
    <message>
        <source>Unplugged (was: %1)</source>
        <translation>Отключён (было: %1)</translation>
    </message>
    <message>
        <source>Unplugged (was: %1): %2</source>
        <translation>Отключён (было: %1): %2</translation>
    </message>
</context>
<context>
    <name>cProdResultModel</name>
    <message>
        <location filename="../prodbench.cpp" line="285"/>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="286"/>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="287"/>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="288"/>
        <source>Test</source>
        <translation>Тест</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="289"/>
        <source>Result</source>
        <translation>Результат</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="290"/>
        <source>Comment</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="308"/>
        <source>Device verdict</source>
        <translation>Итог устройства</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="311"/>
        <location filename="../prodbench.cpp" line="312"/>
        <source>PASS</source>
        <translation>ГОДЕН</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="311"/>
        <location filename="../prodbench.cpp" line="312"/>
        <source>FAIL</source>
        <translation>БРАК</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="311"/>
        <source>Stopped</source>
        <translation>Остановлен</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="312"/>
        <source>Not run</source>
        <translation>Не выполнен</translation>
    </message>
    <message>
        <location filename="../prodbench.cpp" line="360"/>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
</context>
</TS>
