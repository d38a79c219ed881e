/*
 * A dialog of course buttons. The constructor appends the course names to the shared courseNames
 * list, and each button's slot passes its name's index to announce, which emits signalsDataCourse
 * with that name.
 */
#include "grid.h"

#include "ui_grid.h"

QStringList courseNames;

Grid::Grid(QWidget *parent) : QDialog(parent), ui(new Ui::UIGrid)
{
    ui->setupUi(this);
    // The order here must match the indices the slots pass, such as 8 from on_btnDili_clicked.
    courseNames << QStringLiteral("语文") << QStringLiteral("数学") << QStringLiteral("英语")
                << QStringLiteral("物理") << QStringLiteral("化学") << QStringLiteral("生物")
                << QStringLiteral("政治") << QStringLiteral("历史") << QStringLiteral("地理")
                << QStringLiteral("道德与法治") << QStringLiteral("其它科目");
}

Grid::~Grid()
{
    delete ui;
}

// at() needs the index to lie within the list; the slots pass 0 to 10.
void Grid::announce(int index)
{
    const QString courseName = courseNames.at(index);
    emit signalsDataCourse(courseName);
}

void Grid::on_btnYuwen_clicked()
{
    announce(0);
}

void Grid::on_btnShuxue_clicked()
{
    announce(1);
}

void Grid::on_btnYingyu_clicked()
{
    announce(2);
}

void Grid::on_btnWuli_clicked()
{
    announce(3);
}

void Grid::on_btnHuaxue_clicked()
{
    announce(4);
}

void Grid::on_btnShengwu_clicked()
{
    announce(5);
}

void Grid::on_btnDili_clicked()
{
    announce(8);
}

void Grid::on_btnZhengzhi_clicked()
{
    announce(6);
}

void Grid::on_btnLishi_clicked()
{
    announce(7);
}

void Grid::on_btnDaode_clicked()
{
    announce(9);
}

void Grid::on_btnOther_clicked()
{
    announce(10);
}
