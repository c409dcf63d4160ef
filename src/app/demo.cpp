// The demo payroll.
#include <SQLiteCpp/SQLiteCpp.h>

#include "app/app.hpp"
#include "finiquito/data_library.hpp"

namespace finiquito::app {

void createDemo(const std::string& database) {
  DataLibrary::create(database);
  SQLite::Database db(database, SQLite::OPEN_READWRITE);
  SQLite::Transaction tx(db);
  db.exec(R"sql(
    INSERT INTO TNM VALUES ('01', 240, 8, 30);
    INSERT INTO CNM VALUES ('01', 15);
    INSERT INTO CTB VALUES ('IND', 'N'), ('FIJ', 'S');
    INSERT INTO VSY VALUES (1300000, 'CORTE', 'INTEG');
    INSERT INTO VLD VALUES ('N');
    INSERT INTO PCE VALUES ('S', '2023-12-31', 360);
    INSERT INTO VSV VALUES ('Lqe:LiqRet', 'S');
    INSERT INTO EMP (Empleado, Nombre, F_Ingreso, TipoNomina, ClaseNomina, TipoSalario, CodCtb,
                     F_UltAumento, CodRS)
      VALUES ('1001', 'Lucia Mendez', '2019-03-01', '01', '01', 'BASICO', 'IND', '2023-01-01', 'RS1');
    INSERT INTO HSL VALUES ('1001', '2019-03-01', 2400000), ('1001', '2023-01-01', 3000000);
    INSERT INTO LQE (Empleado, F_Retiro, Estado, MotRetiro, Fecha_Ult_Pago)
      VALUES ('1001', '2024-06-30', '0', 'DSJ', '2024-06-15');
    INSERT INTO TAB_C (Posicion, Concepto, Politica) VALUES
      (1, 'CES', 'LD001'), (2, 'INT', 'LD002'), (3, 'SAL', 'LD006');
  )sql");
  tx.commit();
}

}  // namespace finiquito::app
