/*
 * Wraps each menu item in a QAction and keeps the item lists of TMenuItem and TMainMenu in step
 * with the Qt actions, menus and menu bar they show in. Sub-items go into a QMenu that the parent
 * item makes on its first Add; top-level items go on the main menu's QMenuBar, which is handed to
 * the owner form through SetMenu. Each destructor unlinks its object from its parent, its
 * sub-items and its main menu, so that no list keeps a pointer to a freed item.
 */
#include "platform/vcl/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtGlue.h"

namespace {

constexpr const char* kSeparatorCaption = "-";

}  // namespace

// The lambda captures this; the action is deleted in the destructor, so the connection goes with
// the item.
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), mAction(new QAction()) {
  QObject::connect(mAction.data(), &QAction::triggered, [this] { triggered(); });
}

TMenuItem::~TMenuItem() {
  // Sub-items owned by this item erase themselves from mItems while their mParent still points
  // here; the loop then detaches the ones that are left, which are owned elsewhere.
  DestroyComponents();
  for (TMenuItem* item : mItems) item->mParent = nullptr;
  if (mParent) std::erase(mParent->mItems, this);
  if (mMainMenu) std::erase(mMainMenu->mItems, this);
  delete mMenu.data();
  delete mAction.data();
}

QAction* TMenuItem::Action() const { return mAction.data(); }
QMenuBar* TMainMenu::MenuBar() const { return mMenuBar.data(); }

void TMenuItem::SetCaption(const AnsiString& caption) {
  mCaption = caption;
  // A separator shows no text: some styles would draw "-" beside the line.
  const bool separator = caption == kSeparatorCaption;
  mAction->setSeparator(separator);
  mAction->setText(separator ? QString() : vcl_glue::ToQString(caption));
}

void TMenuItem::SetChecked(bool checked) {
  mChecked = checked;
  // Once checkable, an action stays checkable, so SetChecked(false) after true shows an empty
  // mark.
  mAction->setCheckable(checked || mAction->isCheckable());
  mAction->setChecked(checked);
}

bool TMenuItem::Enabled() const { return mAction->isEnabled(); }
void TMenuItem::SetEnabled(bool enabled) { mAction->setEnabled(enabled); }
bool TMenuItem::Visible() const { return mAction->isVisible(); }
void TMenuItem::SetVisible(bool visible) { mAction->setVisible(visible); }

QMenu* TMenuItem::SubMenu() {
  // The QMenu is made only on the first Add, so an item without sub-items stays a plain action.
  if (!mMenu) {
    mMenu = new QMenu();
    mAction->setMenu(mMenu.data());
  }
  return mMenu.data();
}

void TMenuItem::Add(TMenuItem* item) {
  if (item->mParent) std::erase(item->mParent->mItems, item);
  item->mParent = this;
  mItems.push_back(item);
  SubMenu()->addAction(item->mAction.data());
}

void TMenuItem::triggered() {
  mAction->setChecked(mChecked);  // Qt toggled it; only code may
  Click();
}

void TMenuItem::Click() { vcl_glue::SafeCall(this, OnClick, this); }

TMainMenu::TMainMenu(TForm* owner) : TComponent(owner), mForm(owner), mMenuBar(new QMenuBar()) {
  if (mForm) mForm->SetMenu(this);
}

TMainMenu::~TMainMenu() {
  // The form's menu is cleared only when it still points here, so a form given a newer menu keeps
  // it.
  if (mForm && mForm->Menu() == this) mForm->SetMenu(nullptr);
  DestroyComponents();
  for (TMenuItem* item : mItems) item->mMainMenu = nullptr;
  delete mMenuBar.data();
}

void TMainMenu::Add(TMenuItem* item) {
  mItems.push_back(item);
  item->mMainMenu = this;
  mMenuBar->addAction(item->Action());
  if (mForm) mForm->SetMenu(this);  // the bar's height may have changed
}

// Only unlinks the item: it is not freed and stays owned by its owner.
void TMainMenu::Remove(TMenuItem* item) {
  std::erase(mItems, item);
  item->mMainMenu = nullptr;
  mMenuBar->removeAction(item->Action());
}

TMenuItem* NewItemJX(TComponent* owner, TMenuItem* parent, const AnsiString& caption,
                     TNotifyEvent onClick) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  item->OnClick = std::move(onClick);
  parent->Add(item);
  return item;
}

TMenuItem* NewMenuJX(TComponent* owner, TMainMenu* bar, const AnsiString& caption) {
  auto* menu = new TMenuItem(owner);
  menu->SetCaption(caption);
  bar->Add(menu);
  return menu;
}
