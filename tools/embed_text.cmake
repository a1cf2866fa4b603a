# Writes the file IN as a C++ std::string_view constant SYMBOL into OUT.
file(READ ${IN} content HEX)
string(LENGTH "${content}" hexlen)
math(EXPR n "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUT} "#include <string_view>\nnamespace {\nconst char data[] = {${bytes} 0};\n}\nnamespace vesko::scripts {\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}{data, ${n}};\n}\n")
