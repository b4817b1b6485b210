<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>cDataReader</name>
    <message>
        <source>Device &apos;%1&apos; open failed</source>
        <translation>Не удалось открыть устройство &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Device &apos;%1&apos; write failed</source>
        <translation>Ошибка записи в устройство &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Device &apos;%1&apos; read failed</source>
        <translation>Ошибка чтения из устройства &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Device &apos;%1&apos; reader stopped on an internal error</source>
        <translation>Чтение устройства &apos;%1&apos; остановлено из-за внутренней ошибки</translation>
    </message>
    <message>
        <source>Device '%1': cannot set %2 baud</source>
        <translation>Устройство '%1': не удаётся установить скорость %2 бод</translation>
    </message>
    <message>
        <source>Command not sent: it holds a control character or is longer than the device's command line (%1 characters)</source>
        <translation>Команда не отправлена: в ней есть управляющий символ или она длиннее командной строки устройства (%1 символов)</translation>
    </message>
</context>
<context>
    <name>cDataWriter</name>
    <message>
        <source>Device log opened: %1</source>
        <translation>Открыт журнал устройства: %1</translation>
    </message>
    <message>
        <source>Failed to open device log: %1</source>
        <translation>Не удалось открыть журнал устройства: %1</translation>
    </message>
    <message>
        <source>Device log buffer is full: the oldest lines are dropped until the log file can be opened</source>
        <translation>Буфер журнала устройства заполнен: самые старые строки отбрасываются, пока файл журнала не удастся открыть</translation>
    </message>
    <message>
        <source>Device log writer stopped on an internal error</source>
        <translation>Запись журнала устройства остановлена из-за внутренней ошибки</translation>
    </message>
    <message>
        <source>Device log buffer is full: the oldest lines are dropped until the log file can be written</source>
        <translation>Буфер журнала устройства заполнен: самые старые строки отбрасываются, пока файл журнала не удастся записать</translation>
    </message>
    <message>
        <source>Device log is written again: %1</source>
        <translation>Журнал устройства снова записывается: %1</translation>
    </message>
    <message>
        <source>Failed to write device log %1: %2</source>
        <translation>Не удалось записать журнал устройства %1: %2</translation>
    </message>
</context>
<context>
    <name>cLogMainWindow</name>
    <message>
        <source>Logs</source>
        <translation>Журнал</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Extended</source>
        <translation>Расширенные</translation>
    </message>
    <message>
        <source>External CANLog</source>
        <translation>Внешний CANLog</translation>
    </message>
    <message>
        <source>&gt; Input CLI command here</source>
        <translation>&gt; Введите команду CLI</translation>
    </message>
    <message>
        <source>Show keywords</source>
        <translation>Показать ключевые слова</translation>
    </message>
    <message>
        <source>Keywords</source>
        <translation>Ключевые слова</translation>
    </message>
    <message>
        <source>Show command line</source>
        <translation>Показать командную строку</translation>
    </message>
    <message>
        <source>CLI</source>
        <translation>CLI</translation>
    </message>
    <message>
        <source>Operations</source>
        <translation>Операции</translation>
    </message>
    <message>
        <source>Connect to device</source>
        <translation>Подключиться к устройству</translation>
    </message>
    <message>
        <source>Disconnect from device</source>
        <translation>Отключиться от устройства</translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation>Очистить журнал</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Сохранить журнал</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Log read requested</source>
        <translation>Запрошено чтение журнала</translation>
    </message>
    <message>
        <source>Log stop requested</source>
        <translation>Запрошена остановка журнала</translation>
    </message>
    <message>
        <source>Log clear requested</source>
        <translation>Запрошена очистка журнала</translation>
    </message>
    <message>
        <source>Log save requested</source>
        <translation>Запрошено сохранение журнала</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>Cannot save the log to %1: %2</source>
        <translation>Не удалось сохранить журнал в %1: %2</translation>
    </message>
    <message>
        <source>Trying to send command: %1</source>
        <translation>Попытка отправить команду: %1</translation>
    </message>
    <message>
        <source>Cannot save the keywords to %1: %2</source>
        <translation>Не удалось сохранить ключевые слова в %1: %2</translation>
    </message>
    <message>
        <source>Charts</source>
        <translation>Графики</translation>
    </message>
    <message>
        <source>Track</source>
        <translation>Трек</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Freeze the view (Space in the view); reading, panels and the log file go on</source>
        <translation>Остановить вывод (пробел в окне журнала); чтение, панели и файл журнала продолжают работать</translation>
    </message>
    <message>
        <source>Lines to show: comma-separated regular expressions, case-insensitive; &quot;*&quot; shows every line. Brackets match literally. Applies at once, also while connected.</source>
        <translation>Показываемые строки: регулярные выражения через запятую, без учёта регистра; «*» — все строки. Скобки [ ] ищутся буквально. Применяется сразу, в том числе во время подключения.</translation>
    </message>
    <message>
        <source>Find in the log</source>
        <translation>Найти в журнале</translation>
    </message>
    <message>
        <source>Regular expression</source>
        <translation>Регулярное выражение</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>С учётом регистра</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Предыдущее</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Следующее</translation>
    </message>
    <message>
        <source>Device lost: the log monitor is disconnected</source>
        <translation>Устройство потеряно: монитор журнала отключён</translation>
    </message>
    <message>
        <source>Invalid expression %1</source>
        <translation>Неверное выражение %1</translation>
    </message>
    <message>
        <source>Invalid: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n match(es)</source>
        <translation>
            <numerusform>%n совпадение</numerusform>
            <numerusform>%n совпадения</numerusform>
            <numerusform>%n совпадений</numerusform>
        </translation>
    </message>
    <message>
        <source>elements nested deeper than %1 levels</source>
        <translation>вложенность элементов больше %1 уровней</translation>
    </message>
    <message>
        <source>the root element is &apos;%1&apos;, not &apos;keywords&apos;</source>
        <translation>корневой элемент «%1», а не «keywords»</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>строка %1: %2</translation>
    </message>
    <message>
        <source>no &apos;keywords&apos; element</source>
        <translation>нет элемента «keywords»</translation>
    </message>
    <message>
        <source>The keywords file %1 cannot be read (%2); it is left as it is until a keyword is added or removed, and then kept beside as a backup</source>
        <translation>Не удаётся прочитать файл ключевых слов %1 (%2); он не изменяется, пока не будет добавлено или удалено ключевое слово, а затем сохраняется рядом как резервная копия</translation>
    </message>
    <message>
        <source>Cannot keep the unreadable keywords file as %1; the keywords are not saved</source>
        <translation>Не удалось сохранить нечитаемый файл ключевых слов как %1; ключевые слова не сохранены</translation>
    </message>
    <message>
        <source>The unreadable keywords file was kept as %1</source>
        <translation>Нечитаемый файл ключевых слов сохранён как %1</translation>
    </message>
    <message>
        <source>Device lost</source>
        <translation>Устройство потеряно</translation>
    </message>
    <message>
        <source>%1 is not connected. It stays chosen; Connect works again once it is back.</source>
        <translation>%1 не подключено. Оно остаётся выбранным; «Подключить» снова заработает, когда оно вернётся.</translation>
    </message>
    <message>
        <source>Device back</source>
        <translation>Устройство вернулось</translation>
    </message>
    <message>
        <source>%1 is connected again: press Connect to read its log.</source>
        <translation>%1 снова подключено: нажмите «Подключить», чтобы читать его журнал.</translation>
    </message>
    <message>
        <source>Logs page</source>
        <translation>Страница «Журналы»</translation>
    </message>
    <message>
        <source>%1 stopped answering (cable pulled or device switched off); the log monitor is disconnected. Connect again once it is back.</source>
        <translation>%1 перестало отвечать (кабель отключён или устройство выключено); монитор журнала отключён. Подключитесь снова, когда оно вернётся.</translation>
    </message>
    <message>
        <source>Cannot open %1</source>
        <translation>Не удаётся открыть %1</translation>
    </message>
    <message>
        <source>Cannot connect</source>
        <translation>Не удаётся подключиться</translation>
    </message>
</context>
<context>
    <name>cStatWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Navigation:</source>
        <translation>Навигация:</translation>
    </message>
    <message>
        <source>Timestamp</source>
        <translation>Метка времени</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Longitude</source>
        <translation>Долгота</translation>
    </message>
    <message>
        <source>Latitude</source>
        <translation>Широта</translation>
    </message>
    <message>
        <source>Longitude (mas)</source>
        <translation>Долгота (mas)</translation>
    </message>
    <message>
        <source>Latitude (mas)</source>
        <translation>Широта (mas)</translation>
    </message>
    <message>
        <source>Altitude</source>
        <translation>Высота</translation>
    </message>
    <message>
        <source>Sat count</source>
        <translation>Спутников</translation>
    </message>
    <message>
        <source>Valid</source>
        <translation>Достоверно</translation>
    </message>
    <message>
        <source>GSM:</source>
        <translation>GSM:</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Сеть</translation>
    </message>
    <message>
        <source>CSQ</source>
        <translation>CSQ</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>CANLog:</source>
        <translation>CANLog:</translation>
    </message>
    <message>
        <source>RPM</source>
        <translation>Обороты</translation>
    </message>
    <message>
        <source>Fuel level</source>
        <translation>Уровень топлива</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>Температура</translation>
    </message>
    <message>
        <source>Engine uptime</source>
        <translation>Моточасы</translation>
    </message>
    <message>
        <source>Fuel consumption</source>
        <translation>Расход топлива</translation>
    </message>
    <message>
        <source>Odometer</source>
        <translation>Пробег</translation>
    </message>
    <message>
        <source>Power:</source>
        <translation>Питание:</translation>
    </message>
    <message>
        <source>AIN:</source>
        <translation>AIN:</translation>
    </message>
    <message>
        <source>DIN:</source>
        <translation>DIN:</translation>
    </message>
    <message>
        <source>Counter:</source>
        <translation>Счётчики:</translation>
    </message>
    <message>
        <source>FMeter:</source>
        <translation>Расходомеры:</translation>
    </message>
    <message>
        <source>Fuel:</source>
        <translation>Топливо:</translation>
    </message>
    <message>
        <source>active</source>
        <translation>активен</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>неактивен</translation>
    </message>
    <message>
        <source>short circuit ground</source>
        <translation>замыкание на землю</translation>
    </message>
    <message>
        <source>short circuit vcc</source>
        <translation>замыкание на питание</translation>
    </message>
    <message>
        <source>line break</source>
        <translation>обрыв линии</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>level = %1, t = %2</source>
        <translation>уровень = %1, t = %2</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Домашняя</translation>
    </message>
    <message>
        <source>Roaming</source>
        <translation>Роуминг</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
</context>
<context>
    <name>cStatWidgetEx</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Storage 0:</source>
        <translation>Хранилище 0:</translation>
    </message>
    <message>
        <source>id_max</source>
        <translation>id_max</translation>
    </message>
    <message>
        <source>id_min</source>
        <translation>id_min</translation>
    </message>
    <message>
        <source>tm_oldest</source>
        <translation>tm_oldest</translation>
    </message>
    <message>
        <source>tm_oldest_unack</source>
        <translation>tm_oldest_unack</translation>
    </message>
    <message>
        <source>cnt_unack</source>
        <translation>cnt_unack</translation>
    </message>
    <message>
        <source>cnt_unack_losted</source>
        <translation>cnt_unack_losted</translation>
    </message>
    <message>
        <source>cnt_ack_from_start</source>
        <translation>cnt_ack_from_start</translation>
    </message>
    <message>
        <source>cnt_add_from_start</source>
        <translation>cnt_add_from_start</translation>
    </message>
    <message>
        <source>Storage 1:</source>
        <translation>Хранилище 1:</translation>
    </message>
    <message>
        <source>Tracker 0:</source>
        <translation>Сервер 0:</translation>
    </message>
    <message>
        <source>cnt_ack</source>
        <translation>cnt_ack</translation>
    </message>
    <message>
        <source>cnt_ack_realtime</source>
        <translation>cnt_ack_realtime</translation>
    </message>
    <message>
        <source>cnt_noack</source>
        <translation>cnt_noack</translation>
    </message>
    <message>
        <source>cnt_connect</source>
        <translation>cnt_connect</translation>
    </message>
    <message>
        <source>Tracker 1:</source>
        <translation>Сервер 1:</translation>
    </message>
    <message>
        <source>Buttons:</source>
        <translation>Кнопки:</translation>
    </message>
    <message>
        <source>SOS</source>
        <translation>SOS</translation>
    </message>
    <message>
        <source>Call request</source>
        <translation>Запрос звонка</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Устройство:</translation>
    </message>
    <message>
        <source>CPU load</source>
        <translation>Загрузка ЦП</translation>
    </message>
    <message>
        <source>Threads</source>
        <translation>Потоки</translation>
    </message>
    <message>
        <source>Partition</source>
        <translation>Раздел</translation>
    </message>
    <message>
        <source>Heap</source>
        <translation>Куча</translation>
    </message>
    <message>
        <source>Pressed</source>
        <translation>Нажата</translation>
    </message>
    <message>
        <source>Unpressed</source>
        <translation>Отпущена</translation>
    </message>
    <message>
        <source>%1%, free: %2</source>
        <translation>%1%, свободно: %2</translation>
    </message>
    <message>
        <source>%1%, free: %2, min: %3</source>
        <translation>%1%, свободно: %2, мин.: %3</translation>
    </message>
</context>
<context>
    <name>cStatWidgetEx2</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>External CANLog:</source>
        <translation>Внешний CANLog:</translation>
    </message>
    <message>
        <source>Front hydraulics</source>
        <translation>Передняя гидравлика</translation>
    </message>
    <message>
        <source>Brushes</source>
        <translation>Щётки</translation>
    </message>
    <message>
        <source>Water supply</source>
        <translation>Подача воды</translation>
    </message>
    <message>
        <source>Vacuum cleaner</source>
        <translation>Пылесос</translation>
    </message>
    <message>
        <source>Hopper unloading</source>
        <translation>Выгрузка бункера</translation>
    </message>
    <message>
        <source>High pressure washer</source>
        <translation>Мойка высокого давления</translation>
    </message>
    <message>
        <source>Dispersion of sand and salt</source>
        <translation>Распределение песка и соли</translation>
    </message>
    <message>
        <source>Low level of sand in the hopper</source>
        <translation>Низкий уровень песка в бункере</translation>
    </message>
    <message>
        <source>Low fluid level in the hopper</source>
        <translation>Низкий уровень жидкости в бункере</translation>
    </message>
    <message>
        <source>Rear hydraulics</source>
        <translation>Задняя гидравлика</translation>
    </message>
    <message>
        <source>Independent engine</source>
        <translation>Автономный двигатель</translation>
    </message>
    <message>
        <source>Joystick right</source>
        <translation>Джойстик вправо</translation>
    </message>
    <message>
        <source>Joystick left</source>
        <translation>Джойстик влево</translation>
    </message>
    <message>
        <source>Joystick forward</source>
        <translation>Джойстик вперёд</translation>
    </message>
    <message>
        <source>Joystick backward</source>
        <translation>Джойстик назад</translation>
    </message>
</context>
<context>
    <name>cTelemetryCharts</name>
    <message>
        <source>Minutes:</source>
        <translation>Минут:</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Freeze the charts; data is still collected</source>
        <translation>Остановить графики; данные продолжают собираться</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>В реальном времени</translation>
    </message>
    <message>
        <source>Show the last minutes again after zooming or panning</source>
        <translation>Снова показать последние минуты после масштабирования или сдвига</translation>
    </message>
    <message>
        <source>Export PNG...</source>
        <translation>Экспорт PNG...</translation>
    </message>
    <message>
        <source>Export CSV...</source>
        <translation>Экспорт CSV...</translation>
    </message>
    <message>
        <source>Series seen in the log; check one to plot it</source>
        <translation>Ряды данных из журнала; отметьте ряд, чтобы построить его график</translation>
    </message>
    <message>
        <source>Wheel: zoom the time; drag or arrow keys: pan</source>
        <translation>Колесо: масштаб времени; перетаскивание или стрелки: сдвиг</translation>
    </message>
    <message>
        <source>Export chart</source>
        <translation>Экспорт графика</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>Изображения PNG (*.png)</translation>
    </message>
    <message>
        <source>Cannot write %1</source>
        <translation>Не удалось записать %1</translation>
    </message>
    <message>
        <source>Export chart data</source>
        <translation>Экспорт данных графика</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Не удалось записать %1: %2</translation>
    </message>
    <message>
        <source>Local time</source>
        <translation>Местное время</translation>
    </message>
    <message>
        <source>Check a series on the left to plot it</source>
        <translation>Отметьте ряд слева, чтобы построить его</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>с %1 по %2</translation>
    </message>
</context>
<context>
    <name>cTextLogParser</name>
    <message>
        <source>Filter expression &apos;%1&apos; is not valid and matches nothing: %2</source>
        <translation>Выражение фильтра &apos;%1&apos; недопустимо и ничему не соответствует: %2</translation>
    </message>
    <message>
        <source>Log parser stopped on an internal error</source>
        <translation>Разбор журнала остановлен из-за внутренней ошибки</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: %2</source>
        <translation>«%1»: %2</translation>
    </message>
</context>
<context>
    <name>cTrackView</name>
    <message>
        <source>Export GPX...</source>
        <translation>Экспорт GPX...</translation>
    </message>
    <message>
        <source>Longitude</source>
        <translation>Долгота</translation>
    </message>
    <message>
        <source>Latitude</source>
        <translation>Широта</translation>
    </message>
    <message>
        <source>No valid position yet</source>
        <translation>Достоверных координат пока нет</translation>
    </message>
    <message>
        <source>%1 fixes; last %2, %3 at %4, %5 satellites</source>
        <translation>Точек: %1; последняя %2, %3 в %4, спутников: %5</translation>
    </message>
    <message>
        <source>Export track</source>
        <translation>Экспорт трека</translation>
    </message>
    <message>
        <source>GPX tracks (*.gpx)</source>
        <translation>Треки GPX (*.gpx)</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Не удалось записать %1: %2</translation>
    </message>
</context>
</TS>
