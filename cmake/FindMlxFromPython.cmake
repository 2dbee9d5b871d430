# mlx comes as a Python wheel in the project's virtual environment; the wheel carries the
# C++ library, its headers and a CMake package that `python -m mlx --cmake-dir` points at.
set(QUORVEL_PYTHON "${CMAKE_SOURCE_DIR}/.venv/bin/python" CACHE FILEPATH "Python with mlx installed")
if(NOT MLX_DIR)
  execute_process(
    COMMAND "${QUORVEL_PYTHON}" -m mlx --cmake-dir
    OUTPUT_VARIABLE _mlx_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _mlx_result)
  if(NOT _mlx_result EQUAL 0 OR _mlx_dir STREQUAL "")
    message(FATAL_ERROR "mlx not found: run scripts/install-deps first")
  endif()
  set(MLX_DIR "${_mlx_dir}/share/cmake/MLX" CACHE PATH "mlx CMake package folder")
endif()
find_package(MLX CONFIG REQUIRED)
