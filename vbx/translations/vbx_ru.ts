<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>TColorComboEditor</name>
    <message>
        <source>Pick color...</source>
        <translation>Выбрать цвет...</translation>
    </message>
</context>
<context>
    <name>TComboEditor</name>
    <message>
        <source>Pick...</source>
        <translation>Выбрать...</translation>
    </message>
</context>
<context>
    <name>TDropList</name>
    <message>
        <source>Restore previous value (Shift+Esc)</source>
        <translation>Вернуть прежнее значение (Shift+Esc)</translation>
    </message>
</context>
<context>
    <name>TFontComboEditor</name>
    <message>
        <source>Pick font...</source>
        <translation>Выбрать шрифт...</translation>
    </message>
</context>
<context>
    <name>TItemList</name>
    <message>
        <source>Black</source>
        <translation>Чёрный</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Белый</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Серый</translation>
    </message>
    <message>
        <source>Light Gray</source>
        <translation>Светло-серый</translation>
    </message>
    <message>
        <source>Dark Gray</source>
        <translation>Тёмно-серый</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Красный</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Зелёный</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Синий</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Голубой</translation>
    </message>
    <message>
        <source>Magenta</source>
        <translation>Пурпурный</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Жёлтый</translation>
    </message>
    <message>
        <source>Dark Red</source>
        <translation>Тёмно-красный</translation>
    </message>
    <message>
        <source>Dark Green</source>
        <translation>Тёмно-зелёный</translation>
    </message>
    <message>
        <source>Dark Blue</source>
        <translation>Тёмно-синий</translation>
    </message>
    <message>
        <source>Dark Cyan</source>
        <translation>Тёмно-голубой</translation>
    </message>
    <message>
        <source>Dark Magenta</source>
        <translation>Тёмно-пурпурный</translation>
    </message>
    <message>
        <source>Dark Yellow</source>
        <translation>Тёмно-жёлтый</translation>
    </message>
    <message>
        <source>True</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>False</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>По умолчанию</translation>
    </message>
    <message>
        <source>No Value</source>
        <translation>Нет значения</translation>
    </message>
    <message>
        <source>Unused</source>
        <translation>Не используется</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>Пусто</translation>
    </message>
    <message>
        <source>Bad Value</source>
        <translation>Неверное значение</translation>
    </message>
</context>
<context>
    <name>TPopupButtonEditor</name>
    <message>
        <source>Pick value from dialog</source>
        <translation>Выбрать значение в диалоге</translation>
    </message>
</context>
<context>
    <name>TSpinButtonEditor</name>
    <message>
        <source>Increase value</source>
        <translation>Увеличить значение</translation>
    </message>
    <message>
        <source>Decrease value</source>
        <translation>Уменьшить значение</translation>
    </message>
</context>
<context>
    <name>TValueBrowser</name>
    <message>
        <source>Property</source>
        <translation>Свойство</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
</context>
<context>
    <name>iisTextEditorDialog</name>
    <message>
        <source>All Files (*);;HTML-Files (*.htm *.html);;Text Files (*.txt)</source>
        <translation>Все файлы (*);;Файлы HTML (*.htm *.html);;Текстовые файлы (*.txt)</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Основная</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Инструменты</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Очистить</translation>
    </message>
    <message>
        <source>Clear Text</source>
        <translation>Очистить текст</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Открыть...</translation>
    </message>
    <message>
        <source>Open Text from File</source>
        <translation>Открыть текст из файла</translation>
    </message>
    <message>
        <source>&amp;Save...</source>
        <translation>&amp;Сохранить...</translation>
    </message>
    <message>
        <source>Save Text to File</source>
        <translation>Сохранить текст в файл</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Отменить</translation>
    </message>
    <message>
        <source>Undo Last Action</source>
        <translation>Отменить последнее действие</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Повторить</translation>
    </message>
    <message>
        <source>Redo Last Action</source>
        <translation>Повторить последнее действие</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>&amp;Вырезать</translation>
    </message>
    <message>
        <source>Cut to Clipboard</source>
        <translation>Вырезать в буфер обмена</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>Копировать в буфер обмена</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вст&amp;авить</translation>
    </message>
    <message>
        <source>Paste from Clipboard</source>
        <translation>Вставить из буфера обмена</translation>
    </message>
    <message>
        <source>Switch</source>
        <translation>Переключить</translation>
    </message>
    <message>
        <source>Switch between Rich and Plain text</source>
        <translation>Переключить форматированный и простой текст</translation>
    </message>
    <message>
        <source>&amp;Bold</source>
        <translation>&amp;Полужирный</translation>
    </message>
    <message>
        <source>Switch Bold</source>
        <translation>Полужирный шрифт</translation>
    </message>
    <message>
        <source>&amp;Italic</source>
        <translation>&amp;Курсив</translation>
    </message>
    <message>
        <source>Switch Italic</source>
        <translation>Курсивный шрифт</translation>
    </message>
    <message>
        <source>&amp;Underline</source>
        <translation>П&amp;одчёркнутый</translation>
    </message>
    <message>
        <source>Switch Underline</source>
        <translation>Подчёркнутый шрифт</translation>
    </message>
    <message>
        <source>&amp;Left</source>
        <translation>По &amp;левому краю</translation>
    </message>
    <message>
        <source>Align Left</source>
        <translation>Выровнять по левому краю</translation>
    </message>
    <message>
        <source>C&amp;enter</source>
        <translation>По &amp;центру</translation>
    </message>
    <message>
        <source>Align Center</source>
        <translation>Выровнять по центру</translation>
    </message>
    <message>
        <source>&amp;Right</source>
        <translation>По &amp;правому краю</translation>
    </message>
    <message>
        <source>Align Right</source>
        <translation>Выровнять по правому краю</translation>
    </message>
    <message>
        <source>&amp;Justify</source>
        <translation>По &amp;ширине</translation>
    </message>
    <message>
        <source>Align Justified</source>
        <translation>Выровнять по ширине</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Цвет</translation>
    </message>
    <message>
        <source>Pick a Color</source>
        <translation>Выбрать цвет</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Обычный</translation>
    </message>
    <message>
        <source>Bullet List (Disc)</source>
        <translation>Маркированный список (круг)</translation>
    </message>
    <message>
        <source>Bullet List (Circle)</source>
        <translation>Маркированный список (окружность)</translation>
    </message>
    <message>
        <source>Bullet List (Square)</source>
        <translation>Маркированный список (квадрат)</translation>
    </message>
    <message>
        <source>Ordered List (Decimal)</source>
        <translation>Нумерованный список (цифры)</translation>
    </message>
    <message>
        <source>Ordered List (Alpha lower)</source>
        <translation>Нумерованный список (строчные буквы)</translation>
    </message>
    <message>
        <source>Ordered List (Alpha upper)</source>
        <translation>Нумерованный список (прописные буквы)</translation>
    </message>
    <message>
        <source>Cannot open file %1: %2</source>
        <translation>Не удалось открыть файл %1: %2</translation>
    </message>
    <message>
        <source>Cannot write file %1: %2</source>
        <translation>Не удалось записать файл %1: %2</translation>
    </message>
    <message>
        <source>Open File...</source>
        <translation>Открыть файл...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Сохранить как...</translation>
    </message>
    <message>
        <source>Print Document</source>
        <translation>Печать документа</translation>
    </message>
</context>
<context>
    <name>vbx</name>
    <message>
        <source>Red</source>
        <translation>Красный</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Зелёный</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Синий</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>Полужирный</translation>
    </message>
    <message>
        <source>Italic</source>
        <translation>Курсив</translation>
    </message>
    <message>
        <source>Underline</source>
        <translation>Подчёркнутый</translation>
    </message>
    <message>
        <source>Striked Out</source>
        <translation>Зачёркнутый</translation>
    </message>
    <message>
        <source>X coordinate</source>
        <translation>Координата X</translation>
    </message>
    <message>
        <source>Y coordinate</source>
        <translation>Координата Y</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Ширина</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Высота</translation>
    </message>
    <message>
        <source>From</source>
        <translation>От</translation>
    </message>
    <message>
        <source>To</source>
        <translation>До</translation>
    </message>
</context>
</TS>
