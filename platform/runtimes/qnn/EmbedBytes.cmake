# cmake -DIN=<file> -DOUT=<source> -DNAME=<symbol> -P EmbedBytes.cmake: the file's bytes as a
# C++ array <symbol> and its size <symbol>Size.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE "${OUT}.tmp" "#include <cstddef>\nextern const unsigned char ${NAME}[];\n"
  "extern const size_t ${NAME}Size;\nconst unsigned char ${NAME}[] = {${body}};\n"
  "const size_t ${NAME}Size = sizeof(${NAME});\n")
file(RENAME "${OUT}.tmp" "${OUT}")
