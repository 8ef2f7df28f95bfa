// A fuse file with the device "mega": lock, low, high and extended bytes.
#pragma once

inline const char* const MegaFuses =
    "ID%786%mega%16%3\r\n"
    "BYTE%0%LOCK%%\r\n"
    "FIELD%LB%Lock bits%&H03%&H03\r\nOPTION%None%&H03%%\r\nOPTION%Write%&H02%%\r\nOPTION%Read and write%&H00%%\r\n"
    "BYTE%1%LOW%%\r\n"
    "FIELD%CKDIV8%Divide clock by 8%&H80%&H00\r\nOPTION%On%&H00%%\r\nOPTION%Off%&H80%%\r\n"
    "FIELD%CKSEL%Clock%&H0F%&H02\r\nOPTION%Int. RC%&H02%%\r\nOPTION%Crystal%&H0F%%\r\n"
    "BYTE%2%HIGH%%\r\n"
    "FIELD%EESAVE%Keep EEPROM%&H08%&H08\r\nOPTION%No%&H08%%\r\nOPTION%Yes%&H00%%\r\n"
    "BYTE%3%EXTENDED%%\r\n"
    "FIELD%BODLEVEL%Brown-out%&H07%&H07\r\nOPTION%Off%&H07%%\r\nOPTION%2.7 V%&H05%%\r\n"
    "ENDID%%%%\r\n";
