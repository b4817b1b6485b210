<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<!-- Data texts: the titles, groups, hints and choice labels of the shipped
     parameter descriptions (engine/params/descriptions), looked up by the
     Parameters page when it shows them. Names, values and written files keep
     the description's own text. -->
<context>
    <name>ParamDescription</name>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Device number</source>
        <translation>Номер устройства</translation>
    </message>
    <message>
        <source>The number the server knows the tracker by</source>
        <translation>Номер, под которым сервер знает трекер</translation>
    </message>
    <message>
        <source>Factory number</source>
        <translation>Заводской номер</translation>
    </message>
    <message>
        <source>Serial number given at production</source>
        <translation>Серийный номер, присвоенный на производстве</translation>
    </message>
    <message>
        <source>Vehicle name</source>
        <translation>Название ТС</translation>
    </message>
    <message>
        <source>Shown by the server; Windows-1251 text</source>
        <translation>Показывается сервером; текст в Windows-1251</translation>
    </message>
    <message>
        <source>Log level</source>
        <translation>Уровень журнала</translation>
    </message>
    <message>
        <source>Detail of the device log stream</source>
        <translation>Подробность журнала устройства</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>Ошибки</translation>
    </message>
    <message>
        <source>Warnings</source>
        <translation>Предупреждения</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Отладка</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>Server address</source>
        <translation>Адрес сервера</translation>
    </message>
    <message>
        <source>Host name or IP address of the telematics server</source>
        <translation>Имя хоста или IP-адрес телематического сервера</translation>
    </message>
    <message>
        <source>Server port</source>
        <translation>Порт сервера</translation>
    </message>
    <message>
        <source>TCP port of the server</source>
        <translation>TCP-порт сервера</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Протокол</translation>
    </message>
    <message>
        <source>Protocol spoken to the server</source>
        <translation>Протокол обмена с сервером</translation>
    </message>
    <message>
        <source>VESKA 1</source>
        <translation>VESKA 1</translation>
    </message>
    <message>
        <source>VESKA 2</source>
        <translation>VESKA 2</translation>
    </message>
    <message>
        <source>EGTS</source>
        <translation>ЕГТС</translation>
    </message>
    <message>
        <source>Backup server address</source>
        <translation>Адрес резервного сервера</translation>
    </message>
    <message>
        <source>Used when the main server does not answer</source>
        <translation>Используется, когда основной сервер не отвечает</translation>
    </message>
    <message>
        <source>Backup server port</source>
        <translation>Порт резервного сервера</translation>
    </message>
    <message>
        <source>GSM</source>
        <translation>GSM</translation>
    </message>
    <message>
        <source>APN</source>
        <translation>APN</translation>
    </message>
    <message>
        <source>Access point of the SIM card's operator</source>
        <translation>Точка доступа оператора SIM-карты</translation>
    </message>
    <message>
        <source>APN user</source>
        <translation>Пользователь APN</translation>
    </message>
    <message>
        <source>APN password</source>
        <translation>Пароль APN</translation>
    </message>
    <message>
        <source>Data in roaming</source>
        <translation>Данные в роуминге</translation>
    </message>
    <message>
        <source>Send data while roaming</source>
        <translation>Передавать данные в роуминге</translation>
    </message>
    <message>
        <source>SMS commands</source>
        <translation>SMS-команды</translation>
    </message>
    <message>
        <source>Accept service SMS commands</source>
        <translation>Принимать служебные SMS-команды</translation>
    </message>
    <message>
        <source>Periods</source>
        <translation>Периоды</translation>
    </message>
    <message>
        <source>Period in motion, s</source>
        <translation>Период в движении, с</translation>
    </message>
    <message>
        <source>Seconds between points while moving</source>
        <translation>Секунд между точками в движении</translation>
    </message>
    <message>
        <source>Period at a stop, s</source>
        <translation>Период на стоянке, с</translation>
    </message>
    <message>
        <source>Seconds between points while standing</source>
        <translation>Секунд между точками на стоянке</translation>
    </message>
    <message>
        <source>Period asleep, s</source>
        <translation>Период во сне, с</translation>
    </message>
    <message>
        <source>Heartbeat, s</source>
        <translation>Контрольный пакет, с</translation>
    </message>
    <message>
        <source>Seconds between keep-alive packets</source>
        <translation>Секунд между пакетами поддержания связи</translation>
    </message>
    <message>
        <source>GPS</source>
        <translation>GPS</translation>
    </message>
    <message>
        <source>Minimum satellites</source>
        <translation>Минимум спутников</translation>
    </message>
    <message>
        <source>Fewer satellites: the fix is not valid</source>
        <translation>При меньшем числе спутников координаты недостоверны</translation>
    </message>
    <message>
        <source>Standstill speed, km/h</source>
        <translation>Скорость стоянки, км/ч</translation>
    </message>
    <message>
        <source>Below this speed the vehicle stands</source>
        <translation>Ниже этой скорости ТС считается стоящим</translation>
    </message>
    <message>
        <source>Turn angle, degrees</source>
        <translation>Угол поворота, градусы</translation>
    </message>
    <message>
        <source>A turn this sharp adds a point</source>
        <translation>Поворот на такой угол добавляет точку</translation>
    </message>
    <message>
        <source>Distance, m</source>
        <translation>Расстояние, м</translation>
    </message>
    <message>
        <source>A point after this distance</source>
        <translation>Точка после такого расстояния</translation>
    </message>
    <message>
        <source>Maximum HDOP</source>
        <translation>Максимальный HDOP</translation>
    </message>
    <message>
        <source>Fixes with a worse HDOP are dropped</source>
        <translation>Координаты с худшим HDOP отбрасываются</translation>
    </message>
    <message>
        <source>CAN</source>
        <translation>CAN</translation>
    </message>
    <message>
        <source>CAN bus</source>
        <translation>Шина CAN</translation>
    </message>
    <message>
        <source>Read the vehicle's CAN bus</source>
        <translation>Читать шину CAN автомобиля</translation>
    </message>
    <message>
        <source>CAN speed, kbit/s</source>
        <translation>Скорость CAN, кбит/с</translation>
    </message>
    <message>
        <source>CAN protocol</source>
        <translation>Протокол CAN</translation>
    </message>
    <message>
        <source>J1939</source>
        <translation>J1939</translation>
    </message>
    <message>
        <source>FMS</source>
        <translation>FMS</translation>
    </message>
    <message>
        <source>OBD-II</source>
        <translation>OBD-II</translation>
    </message>
    <message>
        <source>Fuel</source>
        <translation>Топливо</translation>
    </message>
    <message>
        <source>Fuel sensor</source>
        <translation>Датчик топлива</translation>
    </message>
    <message>
        <source>Sensor address</source>
        <translation>Адрес датчика</translation>
    </message>
    <message>
        <source>RS-485 address of the fuel sensor</source>
        <translation>Адрес датчика топлива на RS-485</translation>
    </message>
    <message>
        <source>Tank volume, l</source>
        <translation>Объём бака, л</translation>
    </message>
    <message>
        <source>Calibration factor</source>
        <translation>Калибровочный коэффициент</translation>
    </message>
    <message>
        <source>Inputs</source>
        <translation>Входы</translation>
    </message>
    <message>
        <source>Digital input 1</source>
        <translation>Цифровой вход 1</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл.</translation>
    </message>
    <message>
        <source>Ignition</source>
        <translation>Зажигание</translation>
    </message>
    <message>
        <source>Alarm button</source>
        <translation>Тревожная кнопка</translation>
    </message>
    <message>
        <source>Counter</source>
        <translation>Счётчик</translation>
    </message>
    <message>
        <source>Analog input 1 threshold, V</source>
        <translation>Порог аналогового входа 1, В</translation>
    </message>
    <message>
        <source>Counter 1</source>
        <translation>Счётчик 1</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Питание</translation>
    </message>
    <message>
        <source>Low voltage alarm, V</source>
        <translation>Тревога низкого напряжения, В</translation>
    </message>
    <message>
        <source>Sleep when parked</source>
        <translation>Сон на стоянке</translation>
    </message>
    <message>
        <source>Sleep after the ignition is off</source>
        <translation>Засыпать после выключения зажигания</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
</context>
</TS>
