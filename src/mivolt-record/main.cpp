#include "RecordTool.h"

int main(int argc, char** argv) {
    return RecordTool::run(argc, argv);
}
