# Every target of ours builds with the same strict warnings.
add_compile_options(-Wall -Wextra -Werror)
