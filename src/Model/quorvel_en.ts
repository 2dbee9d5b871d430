<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<!-- The English forms of the texts that show a count: one, then more than one. -->
<context>
    <name>Quorvel</name>
    <message numerus="yes">
        <source>Lowering the maximum clipboard history to %L1 will delete %Ln oldest item(s) from your history. This action cannot be undone.</source>
        <translation>
            <numerusform>Lowering the maximum clipboard history to %L1 will delete %Ln oldest item from your history. This action cannot be undone.</numerusform>
            <numerusform>Lowering the maximum clipboard history to %L1 will delete %Ln oldest items from your history. This action cannot be undone.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln selected item(s) have notes. Deleting them will also delete their notes.</source>
        <translation>
            <numerusform>%Ln selected item has a note. Deleting it will also delete its note.</numerusform>
            <numerusform>%Ln selected items have notes. Deleting them will also delete their notes.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln char(s)</source>
        <translation>
            <numerusform>%Ln char</numerusform>
            <numerusform>%Ln chars</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Truncated to first %Ln char(s) for display</source>
        <translation>
            <numerusform>Truncated to first %Ln char for display</numerusform>
            <numerusform>Truncated to first %Ln chars for display</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Showing first %L1 of %Ln char(s)</source>
        <translation>
            <numerusform>Showing first %L1 of %Ln char</numerusform>
            <numerusform>Showing first %L1 of %Ln chars</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>This text is too long to send as a prompt (%Ln character(s)). Please shorten it to %L1 characters or less. You can still copy or paste the full text.</source>
        <translation>
            <numerusform>This text is too long to send as a prompt (%Ln character). Please shorten it to %L1 characters or less. You can still copy or paste the full text.</numerusform>
            <numerusform>This text is too long to send as a prompt (%Ln characters). Please shorten it to %L1 characters or less. You can still copy or paste the full text.</numerusform>
        </translation>
    </message>
</context>
</TS>
