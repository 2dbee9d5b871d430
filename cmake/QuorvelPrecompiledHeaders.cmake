# The Qt and standard headers nearly every source includes, parsed once per build rather than once
# per source (about a quarter of a compile). Two sets, so that the UI-free layers never see
# QtWidgets; each target takes one with target_precompile_headers(… REUSE_FROM …). GCC refuses a
# shared header compiled with other flags or macros, and CMake's -Winvalid-pch makes that an error
# under QUORVEL_WERROR, so every owner links what its users link.
set(QUORVEL_CORE_HEADERS
  <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QImage>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QProcess>
  <QRegularExpression> <QSet> <QString> <QStringList> <QThreadPool> <QTimer> <QUrl>
  <algorithm> <chrono> <functional> <map> <memory> <optional> <utility> <vector>)

# An owner compiles nothing of its own; CMake takes the header's language from its one empty source.
set(_empty_source ${CMAKE_CURRENT_BINARY_DIR}/PrecompiledHeaders.cpp)
file(CONFIGURE OUTPUT ${_empty_source} CONTENT "")

add_library(quorvel_headers_core OBJECT ${_empty_source})
target_link_libraries(quorvel_headers_core PRIVATE Qt6::Core Qt6::Gui)
target_precompile_headers(quorvel_headers_core PRIVATE ${QUORVEL_CORE_HEADERS})

# The views include widgets by the dozen: all of QtWidgets.
add_library(quorvel_headers_widgets OBJECT ${_empty_source})
target_link_libraries(quorvel_headers_widgets PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
target_precompile_headers(quorvel_headers_widgets PRIVATE ${QUORVEL_CORE_HEADERS} <QtWidgets>)
