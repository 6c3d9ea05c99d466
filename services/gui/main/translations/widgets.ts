<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QWidgetTextControl</name>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(C)</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>粘贴(P)</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>恢复(R)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>撤销(U)</translation>
    </message>
    <message>
        <source>Copy &amp;Link Location</source>
        <translation>复制(C)</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>剪切(T)</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>选择全部</translation>
    </message>
</context>
</TS>
