# The main program itself: the process entry around the application object.
halvio_program(Halvio SOURCES ${CMAKE_CURRENT_LIST_DIR}/Shell/main.cpp LIBS Settings Shell)
add_dependencies(Halvio halvio_resources)
