# Text utilities: number formatting, blank handling, phone normalisation, and the
# zvsctl commands over them.
zvs_add_test(text_test SOURCES text_test.cpp text_zvsctl_test.cpp FAMILY_9X DEPENDS zvsctl)
