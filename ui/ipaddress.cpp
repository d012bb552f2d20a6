#include "ipaddress.h"

IPAddress::IPAddress(QWidget *parent) : QWidget(parent) {}
QString IPAddress::getIP() const { return m_ip; }
void IPAddress::setIP(QString ip) { m_ip = ip; }
void IPAddress::clear() { m_ip.clear(); }
