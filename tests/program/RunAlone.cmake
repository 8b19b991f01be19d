# Cases that run with no other case beside them (read by CTest after the cases are listed).
set_tests_properties(EditorLayout.ItsEdgesAndGripDraggedByThePointerSizeItDownToItsMinimum PROPERTIES RUN_SERIAL TRUE)
