#include "app/forms.h"

#include "app/tform1.h"
#include "app/tform4.h"
#include "instrument/tform3.h"
#include "tuning/tform2.h"

namespace tonvel {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm3* Form3 = nullptr;
TForm4* Form4 = nullptr;

Forms::Forms(Services& services) {
    m_form1 = std::make_unique<TForm1>(services);
    Form1 = m_form1.get();
    m_form2 = std::make_unique<TForm2>(*m_form1);
    Form2 = m_form2.get();
    m_form3 = std::make_unique<TForm3>(*m_form1);
    Form3 = m_form3.get();
    m_form4 = std::make_unique<TForm4>();
    Form4 = m_form4.get();

    m_form1->setMenuWindows(m_form2.get(), m_form3.get());
    TForm3* instrument = m_form3.get();
    m_form1->player().setVelocitySource([instrument] { return instrument->NoteVelocity(); });
    m_form2->setMemoWindow(m_form4.get());
}

Forms::~Forms() {
    Form4 = nullptr;
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
    m_form1->player().setVelocitySource([] { return 100; });
    m_form4.reset();
    m_form3.reset();
    m_form2.reset();
    m_form1.reset();
}

}  // namespace tonvel
