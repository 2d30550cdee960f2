# Writes the bytes of IN as a C array initialiser ("0x12,0x34,...") to OUT.
#   cmake -DIN=<file> -DOUT=<file> -P bytes_to_array.cmake
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp "${bytes}\n")
file(RENAME ${OUT}.tmp ${OUT})
